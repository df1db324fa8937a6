// Draws the glyph pictures of the skin "17rd" (play, pause, stop, spin arrows,
// browse, find) as PNG files, in the normal and the disabled colour.
// Usage: varnek-skin-glyphs <output folder>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

const QColor kGlyph(0x0B, 0x4F, 0x8C);          // a deep shade of #0076D2
const QColor kGlyphDisabled(0xA3, 0xB4, 0xC2);  // the blue-grey of disabled controls

using Draw = std::function<void(QPainter&, const QColor&)>;

bool save(const QString& folder, const QString& name, QSize size, const Draw& draw) {
    for (const bool disabled : {false, true}) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            draw(p, disabled ? kGlyphDisabled : kGlyph);
        }
        const QString file = folder + QLatin1Char('/') + name +
                             (disabled ? QStringLiteral("_disabled.png") : QStringLiteral(".png"));
        if (!img.save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

void fillPolygon(QPainter& p, const QColor& c, std::initializer_list<QPointF> points) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    // Player buttons: 14 x 20, 14 x 18 and 15 x 15 pixels with a 1-pixel frame.
    ok &= save(out, QStringLiteral("glyph_play"), {7, 10}, [](QPainter& p, const QColor& c) {
        fillPolygon(p, c, {{0.5, 0.5}, {6.8, 5.0}, {0.5, 9.5}});
    });
    ok &= save(out, QStringLiteral("glyph_pause"), {7, 9}, [](QPainter& p, const QColor& c) {
        p.fillRect(0, 0, 3, 9, c);
        p.fillRect(4, 0, 3, 9, c);
    });
    ok &= save(out, QStringLiteral("glyph_stop"), {7, 7},
               [](QPainter& p, const QColor& c) { p.fillRect(0, 0, 7, 7, c); });
    // Spin buttons: 19 x 9 pixels, so the arrows are 7 x 4.
    ok &= save(out, QStringLiteral("glyph_up"), {7, 4}, [](QPainter& p, const QColor& c) {
        for (int row = 0; row < 4; ++row) p.fillRect(3 - row, row, 1 + 2 * row, 1, c);
    });
    ok &= save(out, QStringLiteral("glyph_down"), {7, 4}, [](QPainter& p, const QColor& c) {
        for (int row = 0; row < 4; ++row) p.fillRect(row, row, 7 - 2 * row, 1, c);
    });
    // Browse: a folder. Find: a magnifying glass.
    ok &= save(out, QStringLiteral("glyph_browse"), {14, 11}, [](QPainter& p, const QColor& c) {
        p.fillRect(0, 0, 5, 2, c);
        p.fillRect(0, 2, 14, 9, c);
        p.fillRect(1, 4, 12, 6, QColor(0xD4, 0xF2, 0xFF));
    });
    ok &= save(out, QStringLiteral("glyph_find"), {13, 13}, [](QPainter& p, const QColor& c) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.0, 1.0, 7.5, 7.5));
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8.2, 8.2), QPointF(11.8, 11.8));
    });
    return ok ? 0 : 1;
}
