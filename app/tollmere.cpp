// The entry point: builds the window, sends the program to the notification area (or, on a
// desktop without one, shows the window unless the login started it) and runs until it is
// stopped.
#include "mainform.h"

int WinMain() {
    try {
        Application->Initialize();
        Application->SetTitle("Tollmere");
        Application->CreateForm(Form1);
        ShowWindow(Application->Handle(), SW_HIDE);
        Application->ShowMainForm = false;
        Application->Minimize();
        if (ShowsWindowAtStart(Form1->TrayIconShown, FindCmdLineSwitch("autostart"), HasDisplay()))
            Application->Restore();
        Application->Run();
    } catch (Exception &exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
