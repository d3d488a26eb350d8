// Renders an SVG into a Windows icon file: 16 to 64 pixels as 32-bit bitmaps (what every Windows
// component, the installer compiler included, reads) and 256 pixels as PNG.
// Usage: IconFromSvg <in.svg> <out.ico>; make-icon.sh builds and runs it.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

QImage render(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

// BITMAPINFOHEADER, bottom-up BGRA rows, then the all-zero AND mask (rows padded to 4 bytes).
QByteArray dib(const QImage& image)
{
    const int size = image.width();
    QByteArray out;
    auto u32 = [&out](quint32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](quint16 v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    const int maskStride = ((size + 31) / 32) * 4;
    u32(40);
    u32(quint32(size));
    u32(quint32(size * 2));
    u16(1);
    u16(32);
    u32(0);
    u32(quint32(size * size * 4 + maskStride * size));
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            u32(row[x]); // ARGB32 in memory on little-endian is B, G, R, A
        }
    }
    out.append(QByteArray(maskStride * size, '\0'));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: IconFromSvg <in.svg> <out.ico>\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "not an SVG file\n");
        return 1;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    QList<QByteArray> images;
    for (const int size : sizes) {
        const QImage image = render(svg, size);
        if (size < 256) {
            images.append(dib(image));
        } else {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            images.append(png);
        }
    }
    QByteArray ico;
    auto u16 = [&ico](quint16 v) { ico.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&ico](quint32 v) { ico.append(reinterpret_cast<const char*>(&v), 4); };
    u16(0);
    u16(1);
    u16(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        ico.append(char(size == 256 ? 0 : size));
        ico.append(char(size == 256 ? 0 : size));
        ico.append(char(0));
        ico.append(char(0));
        u16(1);
        u16(32);
        u32(quint32(images[i].size()));
        u32(offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images) {
        ico.append(image);
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "cannot write the icon\n");
        return 1;
    }
    return 0;
}
