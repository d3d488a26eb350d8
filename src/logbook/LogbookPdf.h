#pragma once
// The logbook as an A4 portrait PDF: title, the base's identity, the lines of each page with
// name, NIK, deposit and payment status, blank columns filled in by hand, and a summary on the
// last page. Every size is in points; the two Plus Jakarta Sans faces are embedded (subset). The
// file carries no document information (no producer, creator, title or dates).
//
// Needs a QGuiApplication (fonts are registered with the application's font database).

#include "logbook/LogbookDocument.h"

#include <QByteArray>
#include <QString>

namespace korvila {

class LogbookPdf
{
public:
    // The complete PDF file. Fails with LogbookFailure "FONT_UNAVAILABLE" when a font cannot be
    // parsed. Runs on the calling thread (a 20-page logbook takes well under a second).
    static QByteArray build(const LogbookDocument& document, const QByteArray& boldFont,
                            const QByteArray& regularFont);

    // The two font files compiled into the program; "FONT_UNAVAILABLE" when missing.
    static QByteArray boldFontAsset();
    static QByteArray regularFontAsset();

    // "Korvila-Logbook-" + calendarDate(schedule date) + ".pdf".
    static QString fileName(const Schedule& schedule);
};

} // namespace korvila
