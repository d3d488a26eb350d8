/*
 * Draws the logbook as a PDF with QPainter on a QPdfWriter. LogbookPdf::build registers both fonts
 * and wraps the painter in a Canvas that turns points into device units. A PageBuilder then lays
 * out each page from the LogbookDocument: title, identity boxes, the row table, and on the last
 * page the summary, with a page footer on every page. Finally blankDocumentInformation rewrites
 * the finished bytes in place, so the output depends only on the document and the fonts. Font
 * families are cached in a process-wide table guarded by a mutex, so repeated builds reuse one
 * registration per font file.
 */
#include "logbook/LogbookPdf.h"

#include "domain/Nik.h"
#include "logbook/LogbookFailure.h"
#include "ui/QtText.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPicture>
#include <QSvgRenderer>
#include <array>
#include <chrono>
#include <cmath>

namespace korvila {

namespace {

// Page geometry in points (A4 portrait, 210 × 297 mm).
constexpr qreal pageWidth = 595.2756;
constexpr qreal pageHeight = 841.8898;
constexpr qreal marginLeft = 18;
constexpr qreal marginTop = 18;
constexpr qreal marginRight = 18;
constexpr qreal marginBottom = 16;
// 595.2756 − 18 − 18 = 559.2756 points, the width that the columns and the summary split by
// shares.
constexpr qreal contentWidth = pageWidth - marginLeft - marginRight;

constexpr qreal headerRowHeight = 38;
constexpr qreal lineHeight = 31.5;
constexpr qreal summaryRowHeight = 16;
constexpr qreal tableRule = 1;

struct Column
{
    const char* header;
    qreal share;
};
// Shares, not widths: they add up to 11.52, and the PageBuilder constructor divides by that sum,
// so the ten columns fill contentWidth exactly. One share is about 48.55 points, so "No" gets
// about 26.7 and the name column about 116.5.
constexpr std::array<Column, 10> columns = {{
    {"No", 0.55},
    {"Nama Pembeli / NIK", 2.4},
    {"Kategori\nRT", 0.52},
    {"Kategori\nUM", 0.52},
    {"Kategori\nLainnya", 0.78},
    {"Alamat Pembeli", 2.15},
    {"Titipan Tabung", 1.15},
    {"Pembayaran", 1.05},
    {"Jumlah\n(Tbg)", 0.85},
    {"Paraf", 1.55},
}};
// These add up to 10.2, the divisor in summary(), so the three summary columns also span the full
// content width.
constexpr std::array<qreal, 3> summaryShares = {8.1, 1.1, 1.0};

// The registered family of font data, registered once per distinct file.
QString registeredFamily(const QByteArray& data)
{
    // The cache and mutex are static and shared by every build on every thread, so each lookup and
    // insert happens under the lock.
    static QMutex mutex;
    static QHash<QByteArray, QString> families;
    QMutexLocker lock(&mutex);
    auto it = families.constFind(data);
    if (it != families.constEnd())
        return *it;
    // Empty data skips registration and takes the failure path. A failed registration is not
    // cached, so the same bytes are tried again on the next build.
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty())
        throw LogbookFailure("FONT_UNAVAILABLE");
    // Keyed by the whole font file, so two different files with the same family name each get
    // their own entry.
    families.insert(data, names.first());
    return names.first();
}

QFont makeFont(const QString& family, QFont::Weight weight)
{
    QFont font(family);
    font.setWeight(weight);
    // No font merging means a glyph missing from the embedded face is not taken from another
    // system font. Together with no hinting, this keeps the embedded outlines in the PDF and the
    // measurements in points stable.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QByteArray readAsset(const QString& path)
{
    QFile file(path);
    // A missing resource reports the same code as an unparsable font, so callers handle one
    // failure for both.
    if (!file.open(QIODevice::ReadOnly))
        throw LogbookFailure("FONT_UNAVAILABLE");
    return file.readAll();
}

// Draws in points on a device whose units are finer (the PDF writer's resolution), so text is
// laid out with unhinted outlines at the real size and every coordinate keeps its precision.
class Canvas
{
public:
    // scale is device units per point; build passes 1200 / 72 ≈ 16.67. Both symbols are recorded
    // in the constructor, so an invalid resource throws before any page is drawn.
    Canvas(QPainter& painter, qreal scale, QFont regular, QFont bold)
        : p_(painter), k_(scale), regular_(std::move(regular)), bold_(std::move(bold))
    {
        tick_ = symbol(":/logbook/symbols/tick.svg");
        cross_ = symbol(":/logbook/symbols/cross.svg");
    }

    QFont font(bool bold, qreal size) const
    {
        QFont f = bold ? bold_ : regular_;
        f.setPointSizeF(size);
        return f;
    }

    qreal textWidth(const QString& text, const QFont& f) const
    {
        // Metrics are taken on the painter's device, in device units, and divided by k_ so callers
        // always work in points.
        return QFontMetricsF(f, p_.device()).horizontalAdvance(text) / k_;
    }
    qreal fontHeight(const QFont& f) const { return QFontMetricsF(f, p_.device()).height() / k_; }
    qreal wrappedHeight(const QString& text, const QFont& f, qreal width) const
    {
        // A 1e6-unit height leaves the bounding box free to grow, so the result is the full height
        // of the wrapped text at that width.
        const QRectF r =
            QFontMetricsF(f, p_.device()).boundingRect(QRectF(0, 0, width * k_, 1e6), Qt::TextWordWrap, text);
        return r.height() / k_;
    }

    void text(const QRectF& r, const QString& text, const QFont& f, int flags)
    {
        // Empty text draws nothing, and it also leaves the painter's font and pen unchanged.
        if (text.isEmpty())
            return;
        p_.setFont(f);
        p_.setPen(Qt::black);
        p_.drawText(dev(r), flags, text);
    }

    // One line of text, shrunk (never enlarged) to fit the width.
    void fittedText(const QRectF& r, const QString& text, QFont f, int flags)
    {
        const qreal width = textWidth(text, f);
        // The size scales by the width ratio. For example, 50 points of text in a 40-point box at
        // size 6.2 becomes 6.2 × 40 / 50 = 4.96. A zero width leaves the size as it is.
        if (width > r.width() && width > 0)
            f.setPointSizeF(f.pointSizeF() * r.width() / width);
        this->text(r, text, f, flags | Qt::TextSingleLine);
    }

    void hline(qreal x1, qreal x2, qreal y, qreal width)
    {
        // Flat caps stop the line at its end points, so rules that meet at a cell edge do not
        // stick out past it.
        p_.setPen(pen(width, Qt::FlatCap));
        p_.drawLine(QPointF(x1 * k_, y * k_), QPointF(x2 * k_, y * k_));
    }
    void vline(qreal x, qreal y1, qreal y2, qreal width)
    {
        p_.setPen(pen(width, Qt::FlatCap));
        p_.drawLine(QPointF(x * k_, y1 * k_), QPointF(x * k_, y2 * k_));
    }
    // A border of the given width drawn inside the rectangle.
    void box(const QRectF& r, qreal width)
    {
        p_.setPen(pen(width, Qt::SquareCap));
        p_.setBrush(Qt::NoBrush);
        // The stroke is centred on the path, so an inset of half the width keeps the outer edge on
        // r. A 0.6 border is drawn on a rectangle 0.3 smaller on each side.
        const qreal h = width / 2;
        p_.drawRect(dev(r.adjusted(h, h, -h, -h)));
    }
    void circle(const QPointF& centre, qreal diameter, qreal width)
    {
        p_.setPen(pen(width, Qt::FlatCap));
        p_.setBrush(Qt::NoBrush);
        // Radius is measured to the stroke centre. Subtracting the width makes the outer edge of
        // the ring span the full diameter: 17 with a 0.9 pen gives radius 8.05, and the ring's
        // outer edge reaches 8.5.
        const qreal r = (diameter - width) / 2;
        p_.drawEllipse(QPointF(centre.x() * k_, centre.y() * k_), r * k_, r * k_);
    }
    // The tick or cross, 14 × 11 points, centred on the point. Each symbol is rendered from its
    // SVG once and replayed, so every page repeats the same short run of path operators.
    void statusSymbol(const QPointF& centre, bool value)
    {
        const QPicture& picture = value ? tick_ : cross_;
        // The picture's origin is its top-left corner, so it is shifted half the symbol size up
        // and left from the centre.
        p_.drawPicture(QPointF((centre.x() - symbolWidth / 2) * k_, (centre.y() - symbolHeight / 2) * k_),
                       picture);
    }

    // Only coordinates are scaled. Fonts keep their point sizes and are resolved against the
    // device by QPainter.
    QRectF dev(const QRectF& r) const { return {r.x() * k_, r.y() * k_, r.width() * k_, r.height() * k_}; }

private:
    static constexpr qreal symbolWidth = 14;
    static constexpr qreal symbolHeight = 11;

    QPen pen(qreal width, Qt::PenCapStyle cap) const
    {
        QPen pen(Qt::black, width * k_, Qt::SolidLine, cap, Qt::MiterJoin);
        return pen;
    }

    QPicture symbol(const QString& path) const
    {
        QSvgRenderer renderer(path);
        // The SVGs are compiled-in resources, so a bad one is a program error (logic_error), not a
        // LogbookFailure.
        if (!renderer.isValid())
            throw std::logic_error("status symbol missing from the resources");
        // Fitted into 14 × 11 with the aspect ratio of the 28 × 22 view box kept, centred. A
        // picture is replayed scaled by the ratio of the target's resolution to its own, so it
        // is recorded in its own units.
        QPicture picture;
        // When replayed, a picture is scaled by device dpi over picture dpi. Recording with k_ ×
        // picture dpi / device dpi units per point therefore gives k_ units per point on the page,
        // the same scale as every other drawing.
        const qreal unit = k_ * picture.logicalDpiX() / p_.device()->logicalDpiX();
        const QSizeF box(symbolWidth * unit, symbolHeight * unit);
        QSizeF size = renderer.viewBoxF().size();
        // KeepAspectRatio shrinks the view box to fit inside the 14 × 11 box. The leftover space
        // in one direction is split evenly by the offsets below.
        size.scale(box, Qt::KeepAspectRatio);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(
            &painter,
            QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size));
        // The picture is complete only after the painter ends, so ending it here makes the
        // returned copy hold the whole recording.
        painter.end();
        return picture;
    }

    QPainter& p_;
    qreal k_;
    QFont regular_;
    QFont bold_;
    QPicture tick_;
    QPicture cross_;
};

// Day, month and year with no leading zeros: day 5 of month 3 is written as "5/3/" followed by the
// year.
QString dateText(Day day)
{
    const std::chrono::year_month_day ymd(day);
    return QStringLiteral("%1/%2/%3")
        .arg(static_cast<unsigned>(ymd.day()))
        .arg(static_cast<unsigned>(ymd.month()))
        .arg(static_cast<int>(ymd.year()));
}

class PageBuilder
{
public:
    PageBuilder(Canvas& canvas, const LogbookDocument& document) : c_(canvas), doc_(document)
    {
        qreal x = marginLeft;
        for (const Column& col : columns) {
            // Column i starts where column i−1 ended, so the edges stored in columnX_ are also
            // where grid() draws the vertical rules.
            const qreal w = col.share / 11.52 * contentWidth;
            columnX_.push_back(x);
            columnW_.push_back(w);
            x += w;
        }
    }

    // index is 0-based. The first page gets the full seven-row header and later pages a compact
    // two-row one. The summary follows only the table of the last page, and the footer sits at a
    // fixed distance above the bottom margin.
    void page(std::int64_t index)
    {
        qreal y = marginTop;
        y = title(y);
        y += 4;
        y = index == 0 ? firstHeader(y) : laterHeader(y);
        y += 3;
        y = table(doc_.pageRows(index), y);
        if (index + 1 == doc_.pageCount())
            summary(y);
        footer(index);
    }

private:
    qreal title(qreal y)
    {
        const QFont f = c_.font(true, 13.5);
        const qreal h = c_.fontHeight(f);
        c_.text(QRectF(marginLeft, y, contentWidth, h),
                QStringLiteral("LOGBOOK PENYALURAN PANGKALAN LPG 3 KG"), f, Qt::AlignCenter);
        return y + h;
    }

    // A bordered box: "label :" in bold, 4 points, the value over the remaining width (wrapped
    // when long), and an optional suffix at the right end. Returns its height.
    qreal field(qreal x, qreal y, qreal width, const QString& label, const QString& value,
                const QString& suffix = {}, qreal minHeight = 20)
    {
        const QFont bold = c_.font(true, 7.2);
        const QFont regular = c_.font(false, 7.2);
        const qreal padX = 4, padY = 3;
        const QString labelText = label + QStringLiteral(" :");
        // Label, a 4-point gap, value, a 2-point gap and an optional suffix share the box between
        // 4-point paddings. measureField repeats this arithmetic and must be kept in step with it.
        const qreal labelW = c_.textWidth(labelText, bold);
        const qreal suffixW = suffix.isEmpty() ? 0 : c_.textWidth(suffix, regular);
        const qreal valueX = x + padX + labelW + 4;
        // Clamped at zero so that a long label and suffix in a narrow box give an empty value
        // area, never a negative width.
        const qreal valueW =
            std::max<qreal>(0, x + width - padX - suffixW - valueX - (suffix.isEmpty() ? 0 : 2));
        const qreal lineH = c_.fontHeight(regular);
        const qreal valueH =
            value.isEmpty() ? lineH : std::max(lineH, c_.wrappedHeight(value, regular, valueW));
        // The box is at least minHeight (20 by default). It grows to the wrapped value or the bold
        // label, whichever is taller, plus 3 points of padding above and below.
        const qreal height = std::max(minHeight, std::max(valueH, c_.fontHeight(bold)) + 2 * padY);
        const qreal innerY = y + padY, innerH = height - 2 * padY;
        c_.box(QRectF(x, y, width, height), 0.6);
        // The label rectangle is one point wider than the measured text, and the suffix rectangle
        // below gets the same extra point.
        c_.text(QRectF(x + padX, innerY, labelW + 1, innerH), labelText, bold,
                Qt::AlignLeft | Qt::AlignVCenter);
        c_.text(QRectF(valueX, innerY, valueW, innerH), value, regular,
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        if (!suffix.isEmpty())
            c_.text(QRectF(x + width - padX - suffixW - 1, innerY, suffixW + 1, innerH), suffix, regular,
                    Qt::AlignRight | Qt::AlignVCenter);
        return height;
    }

    // Boxes of equal width side by side; the row is as tall as its tallest box.
    struct Box
    {
        QString label;
        QString value;
        QString suffix;
    };
    qreal boxRow(qreal y, const std::vector<Box>& boxes)
    {
        // Every box in the row gets an equal slice of the content width: one box takes all of it,
        // three take about 186.4 points each.
        const qreal width = contentWidth / static_cast<qreal>(boxes.size());
        // Measure first so every box of the row gets the same height.
        qreal height = 20;
        // Heights are measured first so the tallest box sets minHeight for every box, and all
        // boxes in the row end on the same line.
        for (std::size_t i = 0; i < boxes.size(); ++i)
            height = std::max(height, measureField(width, boxes[i]));
        for (std::size_t i = 0; i < boxes.size(); ++i)
            field(marginLeft + width * static_cast<qreal>(i), y, width, boxes[i].label, boxes[i].value,
                  boxes[i].suffix, height);
        return y + height;
    }
    qreal measureField(qreal width, const Box& b) const
    {
        const QFont bold = c_.font(true, 7.2);
        const QFont regular = c_.font(false, 7.2);
        const qreal labelW = c_.textWidth(b.label + QStringLiteral(" :"), bold);
        // The extra 2 matches the gap that field() leaves before a suffix, and the 8 and 4 below
        // match its two 4-point paddings and the label gap.
        const qreal suffixW = b.suffix.isEmpty() ? 0 : c_.textWidth(b.suffix, regular) + 2;
        const qreal valueW = std::max<qreal>(0, width - 8 - labelW - 4 - suffixW);
        const qreal lineH = c_.fontHeight(regular);
        const qreal valueH =
            b.value.isEmpty() ? lineH : std::max(lineH, c_.wrappedHeight(b.value, regular, valueW));
        // 6 is twice padY. The floor of 20 matches boxRow's starting height.
        return std::max<qreal>(20, valueH + 6);
    }

    qreal firstHeader(qreal y)
    {
        const PrintIdentity& id = doc_.identity();
        y = boxRow(y, {{QStringLiteral("Nama Pangkalan"), qs(id.name()), {}}});
        y = boxRow(y, {{QStringLiteral("No. Reg Pangkalan"), qs(id.registration()), {}}});
        y = boxRow(y, {{QStringLiteral("Alamat"), qs(id.address()), {}}});
        y = boxRow(y, {{QStringLiteral("Nama Agen Penyuplai"), qs(id.supplier()), {}}});
        y = boxRow(y, {{QStringLiteral("Tanggal"), dateText(doc_.schedule().date()), {}}});
        const QString tbg = QStringLiteral("Tbg");
        // These boxes have only a label and the "Tbg" suffix, leaving room for figures written by
        // hand.
        y = boxRow(y, {{QStringLiteral("Rumah Tangga"), {}, tbg},
                       {QStringLiteral("Usaha Mikro"), {}, tbg},
                       {QStringLiteral("Lainnya"), {}, tbg}});
        // A missing figure leaves the box blank instead of printing zero.
        const auto figure = [](const std::optional<std::int64_t>& n) {
            return n ? QString::number(*n) : QString();
        };
        y = boxRow(y, {{QStringLiteral("Stok Awal"), figure(doc_.openingStock()), tbg},
                       {QStringLiteral("Penerimaan"), figure(doc_.received()), tbg},
                       {QStringLiteral("Paraf Supir"), {}, {}}});
        return y;
    }

    qreal laterHeader(qreal y)
    {
        const PrintIdentity& id = doc_.identity();
        // Later pages repeat only the name, date, registration and supplier, two boxes per row.
        y = boxRow(y, {{QStringLiteral("Nama Pangkalan"), qs(id.name()), {}},
                       {QStringLiteral("Tanggal"), dateText(doc_.schedule().date()), {}}});
        y = boxRow(y, {{QStringLiteral("No. Reg Pangkalan"), qs(id.registration()), {}},
                       {QStringLiteral("Nama Agen"), qs(id.supplier()), {}}});
        return y;
    }

    QRectF cell(std::size_t column, qreal y, qreal height) const
    {
        return {columnX_[column], y, columnW_[column], height};
    }

    qreal table(const std::vector<LogbookRow>& rows, qreal top)
    {
        // Header row.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const QString text = QString::fromUtf8(columns[i].header);
            // The three category columns are only about 25 points wide each (share 0.52), so their
            // headers use size 5 instead of 6.2.
            const QFont f = c_.font(true, text.startsWith(QStringLiteral("Kategori")) ? 5 : 6.2);
            c_.text(cell(i, top, headerRowHeight).adjusted(2, 2, -2, -2), text, f, Qt::AlignCenter);
        }
        qreal y = top + headerRowHeight;
        for (const LogbookRow& row : rows) {
            line(row, y);
            y += lineHeight;
        }
        // Rules are drawn after all cell contents, so they sit on top of the text and symbols.
        grid(top, y, columnX_, columnW_, headerRowHeight, lineHeight, rows.size());
        return y;
    }

    // 1-point rules around every cell and the whole table, centred on the cell edges.
    void grid(qreal top, qreal bottom, const std::vector<qreal>& xs, const std::vector<qreal>& ws,
              qreal firstRowHeight, qreal rowHeight, std::size_t rowCount)
    {
        // Horizontal rules reach half a rule past the outer verticals so the corners are closed.
        // One is drawn at the top, one below the first row and between each pair of rows, and one
        // at the bottom: with n rows and rowCount n, that makes n + 2 lines.
        const qreal left = xs.front(), right = xs.back() + ws.back();
        c_.hline(left - tableRule / 2, right + tableRule / 2, top, tableRule);
        qreal y = top + firstRowHeight;
        for (std::size_t r = 0; r < rowCount; ++r, y += rowHeight)
            c_.hline(left - tableRule / 2, right + tableRule / 2, y, tableRule);
        c_.hline(left - tableRule / 2, right + tableRule / 2, bottom, tableRule);
        for (qreal x : xs)
            c_.vline(x, top, bottom, tableRule);
        c_.vline(right, top, bottom, tableRule);
    }

    void line(const LogbookRow& row, qreal y)
    {
        const OrderUnit* unit = row.unit.get();
        // Numbering comes from row.number, so it continues across pages. A row without a unit
        // still shows its number with a blank name cell.
        number(row, cell(0, y, lineHeight));

        // Name above, NIK below, split by a rule.
        const QRectF nameCell = cell(1, y, lineHeight);
        const qreal rule = 0.55;
        // The 31.5-point row minus the 0.55 rule leaves two halves of 15.475 points. The name and
        // NIK each get a half less 4 points of inset, that is 11.475 points.
        const qreal half = (lineHeight - rule) / 2;
        c_.hline(nameCell.left(), nameCell.right(), y + half + rule / 2, rule);
        if (unit) {
            // Fitted text shrinks long names and NIKs to one line within their half instead of
            // wrapping into the other half.
            c_.fittedText(QRectF(nameCell.left() + 2, y + 2, nameCell.width() - 4, half - 4),
                          qs(logbookName(unit->displayName())), c_.font(true, 6.2),
                          Qt::AlignLeft | Qt::AlignVCenter);
            c_.fittedText(QRectF(nameCell.left() + 2, y + half + rule + 2, nameCell.width() - 4, half - 4),
                          qs(formattedNik(unit->nik())), c_.font(false, 6.2),
                          Qt::AlignLeft | Qt::AlignVCenter);
        }

        // Deposit and payment status.
        QString depositLabel = QStringLiteral("Titip Tabung\nKosong");
        std::optional<bool> deposit;
        std::optional<bool> paid;
        if (unit) {
            // Deposited gives a tick. Otherwise a cross, with "Tidak Titip Tabung" when the unit
            // was picked up and "Belum Titip" when it was not.
            if (unit->deposited()) {
                depositLabel = QStringLiteral("Titip Tabung");
                deposit = true;
            } else {
                depositLabel =
                    unit->pickedUp() ? QStringLiteral("Tidak Titip\nTabung") : QStringLiteral("Belum Titip");
                deposit = false;
            }
            paid = unit->paid();
        }
        status(cell(6, y, lineHeight), depositLabel, deposit);
        status(cell(7, y, lineHeight), QStringLiteral("Sudah\nBayar"), paid);

        // Each unit counts as one cylinder in the quantity column. Category, address and initials
        // columns stay blank on every row.
        if (unit)
            c_.text(cell(8, y, lineHeight), QStringLiteral("1"), c_.font(false, 6), Qt::AlignCenter);
    }

    void number(const LogbookRow& row, const QRectF& r)
    {
        const QString text = QString::number(row.number);
        // A picked-up unit gets its number in bold inside a ring. The text area is the ring's
        // inside less a point of air on each side: 17 − 1.8 − 2 = 13.2 points.
        if (row.unit && row.unit->pickedUp()) {
            const qreal diameter = 17;
            c_.circle(r.center(), diameter, 0.9);
            const qreal inner = diameter - 2 * 0.9 - 2;
            c_.fittedText(QRectF(r.center().x() - inner / 2, r.center().y() - inner / 2, inner, inner), text,
                          c_.font(true, 6.2), Qt::AlignCenter);
        } else {
            c_.text(r, text, c_.font(false, 6), Qt::AlignCenter);
        }
    }

    // Label band 17 points tall, a rule, then the symbol centred in the rest.
    void status(const QRectF& r, const QString& label, std::optional<bool> value)
    {
        // In a 31.5-point row, the label band and rule leave 13.9 points, in which the 11-point
        // symbol is centred.
        const qreal band = 17, rule = 0.6;
        c_.text(QRectF(r.left(), r.top(), r.width(), band), label, c_.font(true, 5.5), Qt::AlignCenter);
        c_.hline(r.left(), r.right(), r.top() + band + rule / 2, rule);
        // No value (an empty row) leaves only the label and the rule.
        if (value) {
            const qreal top = r.top() + band + rule;
            c_.statusSymbol(QPointF(r.center().x(), (top + r.bottom()) / 2), *value);
        }
    }

    void summary(qreal top)
    {
        std::vector<qreal> xs, ws;
        qreal x = marginLeft;
        for (qreal share : summaryShares) {
            const qreal w = share / 10.2 * contentWidth;
            xs.push_back(x);
            ws.push_back(w);
            x += w;
        }
        const QString tbg = QStringLiteral("Tbg");
        // Only the sales total is filled in, with the number of units in the document. The other
        // four rows are left for writing by hand.
        const std::array<std::array<QString, 3>, 5> rows = {{
            {QStringLiteral("TOTAL PENJUALAN"), QString::number(doc_.units().size()), tbg},
            {QStringLiteral("Stok Akhir"), {}, tbg},
            {QStringLiteral("Tabung Isi"), {}, tbg},
            {QStringLiteral("Tabung Kosong"), {}, tbg},
            {QStringLiteral("Tabung Bocor"), {}, tbg},
        }};
        qreal y = top;
        for (std::size_t r = 0; r < rows.size(); ++r, y += summaryRowHeight) {
            for (std::size_t col = 0; col < 3; ++col)
                c_.text(QRectF(xs[col], y, ws[col], summaryRowHeight), rows[r][col],
                        c_.font(r == 0 && col == 0, 6.2), Qt::AlignCenter);
        }
        // rowCount is one less than the five rows because grid() draws the closing bottom rule
        // itself. Rules fall at top, +16, +32, +48, +64 and the bottom at +80.
        grid(top, y, xs, ws, summaryRowHeight, summaryRowHeight, rows.size() - 1);
    }

    void footer(std::int64_t index)
    {
        const QFont f = c_.font(false, 6);
        const qreal h = c_.fontHeight(f);
        // The page index is 0-based, so the footer shows index + 1 over the page count.
        c_.text(QRectF(marginLeft, pageHeight - marginBottom - h, contentWidth, h),
                QStringLiteral("Halaman %1 / %2").arg(index + 1).arg(doc_.pageCount()), f, Qt::AlignCenter);
    }

    Canvas& c_;
    const LogbookDocument& doc_;
    std::vector<qreal> columnX_;
    std::vector<qreal> columnW_;
};

// Blanks the document information dictionary (the writer always records a producer and the
// creation date) so the file carries no metadata and the same logbook gives the same bytes.
// Every byte keeps its place, so the cross-reference offsets stay valid: the dictionary becomes
// an empty one and the trailer's reference to it turns into blanks.
void blankDocumentInformation(QByteArray& pdf)
{
    // The search starts from the last "\ntrailer", so the trailer written last by the writer is
    // the one edited.
    const qsizetype trailer = pdf.lastIndexOf("\ntrailer");
    const qsizetype info = trailer < 0 ? -1 : pdf.indexOf("/Info ", trailer);
    // Each step depends on the one before. When any marker is missing, the function returns with
    // the bytes untouched.
    const qsizetype infoEnd = info < 0 ? -1 : pdf.indexOf(" R", info);
    if (infoEnd < 0)
        return;
    // "/Info 1 0 R" names object "1 0".
    const QByteArray object = pdf.mid(info + 6, infoEnd - info - 6).trimmed();
    // The leading newline anchors the match to the start of a line, so "1 0 obj" is not found
    // inside "11 0 obj".
    const qsizetype start = pdf.indexOf("\n" + object + " obj", 0);
    const qsizetype open = start < 0 ? -1 : pdf.indexOf("<<", start);
    const qsizetype end = open < 0 ? -1 : pdf.indexOf("endobj", open);
    // The last ">>" before "endobj" closes the dictionary opened by the first "<<", so the whole
    // body is blanked even if it holds nested dictionaries.
    const qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
    if (close <= open)
        return;
    for (qsizetype i = open + 2; i < close; ++i)
        pdf[i] = ' ';
    // infoEnd + 2 takes in the " R", so the whole "/Info n g R" entry becomes spaces, and the
    // trailer keeps its length.
    for (qsizetype i = info; i < infoEnd + 2; ++i)
        pdf[i] = ' ';
}

} // namespace

QByteArray LogbookPdf::build(const LogbookDocument& document, const QByteArray& boldFont,
                             const QByteArray& regularFont)
{
    // Both fonts are registered before any drawing, so a bad font fails the build before a byte of
    // PDF is written.
    const QFont bold = makeFont(registeredFamily(boldFont), QFont::DemiBold);
    const QFont regular = makeFont(registeredFamily(regularFont), QFont::Medium);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // 1200 dpi gives 1200 / 72 ≈ 16.67 device units per point, the scale passed to the Canvas
        // below.
        writer.setResolution(1200);
        // An exact page size in points with zero margins puts the origin at the corner of the
        // page, so every coordinate above is measured from the paper edge.
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QString());
        // The inner block ends the painter and destroys the writer before the bytes are rewritten,
        // so the rewrite sees the complete file.
        QPainter painter(&writer);
        Canvas canvas(painter, writer.resolution() / 72.0, regular, bold);
        PageBuilder builder(canvas, document);
        for (std::int64_t page = 0; page < document.pageCount(); ++page) {
            // The writer starts on page one, so a new page is added only before the second and
            // each later page.
            if (page > 0)
                writer.newPage();
            builder.page(page);
        }
        painter.end();
    }
    blankDocumentInformation(bytes);
    return bytes;
}

QByteArray LogbookPdf::boldFontAsset()
{
    // This SemiBold file is drawn with DemiBold weight in build, and the Medium file below with
    // Medium weight.
    return readAsset(QStringLiteral(":/assets/fonts/PlusJakartaSans-SemiBold.ttf"));
}

QByteArray LogbookPdf::regularFontAsset()
{
    return readAsset(QStringLiteral(":/assets/fonts/PlusJakartaSans-Medium.ttf"));
}

QString LogbookPdf::fileName(const Schedule& schedule)
{
    // calendarDate supplies the date part, so logbooks for different days get different default
    // file names.
    return QStringLiteral("Korvila-Logbook-") + QString::fromStdString(calendarDate(schedule.date())) +
           QStringLiteral(".pdf");
}

} // namespace korvila
