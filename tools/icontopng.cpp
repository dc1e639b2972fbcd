// Writes the program's icon as a PNG for the desktop's icon theme, scaled up without smoothing
// so that the pixel art stays crisp.   icontopng IN.xpm OUT.png SIZE
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: icontopng IN.xpm OUT.png SIZE\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[3]);
    if (icon.isNull() || size <= 0 ||
        !icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(argv[2])) {
        std::fprintf(stderr, "icontopng: cannot convert %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
