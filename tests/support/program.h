// A fixture that runs the program's window against recording fakes, in a working directory of
// its own.
#pragma once

#include "fakes.h"
#include "mainform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Qt's QTRY_ macros report a failure to QTest's own log and return, which passes a GoogleTest
// test: these wait the same way and fail the test.
#undef QTRY_VERIFY
#define QTRY_VERIFY(condition)                                                                     \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000))                            \
        << "never became true: " #condition
#undef QTRY_COMPARE
#define QTRY_COMPARE(actual, expected)                                                             \
    ASSERT_TRUE(QTest::qWaitFor([&] { return (actual) == (expected); }, 5000))                     \
        << "never became equal: " #actual " and " #expected

inline void WriteFile(const QString &name, const QByteArray &bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(name);
    file.write(bytes);
}

inline QByteArray ReadFile(const QString &name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        application_ = std::make_unique<TApplication>();
        Application = application_.get();
        Form1 = nullptr;
    }
    ~ProgramTest() override {
        application_.reset();
        Form1 = nullptr;
        QDir::setCurrent(previousDir_);
    }

    // Builds the window as start-up does, with the settings file holding text (or none).
    TForm1 *CreateForm(const char *settings = nullptr) {
        if (settings)
            WriteFile("Tollmere.ini", settings);
        Application->CreateForm(Form1);
        return Form1;
    }
    QString Path(const QString &name) const { return dir_.filePath(name); }
    // The quiet settings file holding text, or none.
    void WriteQuietFile(const char *text) {
        QFile::remove("Tollmere-quiet.ini");
        if (text)
            WriteFile("Tollmere-quiet.ini", text);
    }

    VirtualClock clock;
    RecordingMessageBoxes boxes;
    RecordingSoundPlayer sounds{&clock};
    RecordingNotificationArea tray;

private:
    QTemporaryDir dir_;
    QString previousDir_;
    UseBackend<Clock> useClock_{clock};
    UseBackend<MessageBoxes> useBoxes_{boxes};
    UseBackend<SoundPlayer> useSounds_{sounds};
    UseBackend<NotificationArea> useTray_{tray};
    std::unique_ptr<TApplication> application_;
};
