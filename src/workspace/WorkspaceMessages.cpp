/*
 * Turns failure codes from the session and the archiving run into the user messages shown on
 * screen, and formats the dates, month labels and numbers that the workspace screens share. Each
 * message function checks its own codes first and then falls back, either to a general message or
 * to orderMessage, so one code can read differently depending on which screen asks. archiveMessage
 * and archivingMessage both end in orderMessage, and orderMessage sends the cylinder codes to
 * cylinderMessage. The formatting helpers are independent of each other, except that the archiving
 * texts name their months through monthLabel.
 */
#include "workspace/WorkspaceMessages.h"

#include "account/AccountCodes.h"

#include <QStringList>
#include <array>
#include <chrono>

namespace korvila {

namespace {

// One row of a lookup table: a failure code and its message, kept as a narrow UTF-8 literal that
// the callers convert with QString::fromUtf8.
struct Entry
{
    std::string_view code;
    const char* message;
};

// A linear scan with exact, case-sensitive comparison. An empty list never matches.
bool isOneOf(std::string_view code, std::initializer_list<std::string_view> codes)
{
    for (const auto c : codes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

} // namespace

// Looks the code up in its own table, first match wins, and otherwise returns the general
// save-and-connection message, an empty code included.
QString cylinderMessage(std::string_view code)
{
    static constexpr std::array<Entry, 9> table{{
        {"CYLINDER_RETURN_EMPTY_INSUFFICIENT", "Tidak ada tabung kosong untuk dikembalikan. Periksa stok "
                                               "kosong sebelum membatalkan pesanan titip."},
        {"CYLINDER_STOCK_INSUFFICIENT",
         "Jumlah tabung tidak cukup. Periksa saldo isi dan kosong sebelum melanjutkan."},
        {"CYLINDER_EMPTY_INSUFFICIENT", "Tabung kosong belum cukup untuk ditukar sebanyak jatah jadwal ini."},
        {"CYLINDER_DELIVERY_ALREADY_RECEIVED", "Penerimaan jadwal ini sudah tercatat."},
        {"CYLINDER_DELIVERY_NOT_DUE", "Tanggal penyaluran ini belum tiba."},
        {"CYLINDER_ALREADY_OPEN", "Saldo awal sudah dibuat. Muat ulang data terbaru."},
        {"INVALID_CYLINDER_AMOUNT", "Periksa jumlah tabung dan isi alasan penyesuaiannya."},
        {"REVISION_CONFLICT", "Data sudah berubah di perangkat lain. Muat ulang sebelum mencoba lagi."},
        {"EVENT_CLOCK_BEFORE_HISTORY",
         "Waktu perangkat lebih lama dari catatan terakhir. Periksa tanggal dan jam."},
    }};
    for (const auto& entry : table) {
        if (entry.code == code) {
            return QString::fromUtf8(entry.message);
        }
    }
    return QStringLiteral("Belum berhasil disimpan. Periksa koneksi dan muat ulang data.");
}

// Matches the stock codes first, then the groups in order, then falls back to the general
// connection message.
QString orderMessage(std::string_view code)
{
    // These codes are answered by cylinderMessage. A code in this list that is missing from that
    // function's table, such as the two deposit codes, gets cylinderMessage's general message
    // rather than any text here.
    if (isOneOf(code, {"CYLINDER_STOCK_INSUFFICIENT", "CYLINDER_RETURN_EMPTY_INSUFFICIENT",
                       "CYLINDER_EMPTY_INSUFFICIENT", "CYLINDER_DEPOSIT_ALREADY_HELD",
                       "CYLINDER_DEPOSIT_NOT_HELD"})) {
        return cylinderMessage(code);
    }
    // One message shared by several codes, so related failures read the same way.
    struct Group
    {
        std::initializer_list<std::string_view> codes;
        const char* message;
    };
    // REVISION_CONFLICT is not in the list above, so it gets this table's group text and not
    // cylinderMessage's text.
    static const Group groups[] = {
        {{"UNSUPPORTED_LEDGER_SCHEMA"},
         "Data memakai fitur dari versi lebih baru. Perbarui Korvila di perangkat ini."},
        {{"DELIVERY_HAS_PICKUPS"},
         "Jadwal sudah memiliki pengambilan. Gunakan jadwalkan ulang pesanan yang belum diambil."},
        {{"DELIVERY_SELECTION_EMPTY"}, "Pilih setidaknya satu pesanan yang belum diambil."},
        {{"DELIVERY_SELECTION_CHANGED"}, "Pilihan pesanan sudah berubah. Muat ulang dan periksa kembali."},
        {{"INVALID_DELIVERY_TARGET"},
         "Pilih tanggal tujuan yang berbeda dan belum terdaftar, atau pilih jadwal tujuan yang terbuka."},
        {{"QUOTA_INSUFFICIENT", "TARGET_QUOTA_INSUFFICIENT", "CARRY_EXCEEDS_QUOTA"},
         "Kuota tidak cukup. Pilih jadwal lain atau sesuaikan kuotanya."},
        {{"REVISION_CONFLICT", "REQUEST_PAYLOAD_CONFLICT"},
         "Data berubah di perangkat lain. Muat ulang, lalu periksa kembali isian sebelum menyimpan."},
        {{"SYNC_UNCONFIRMED"},
         "Hasil penyimpanan belum terkonfirmasi. Periksa hasil atau coba kirim ulang sebelum membuat "
         "perubahan "
         "lain."},
        {{"CUSTOMER_NIK_REQUIRES_UPDATE"},
         "NIK pelanggan tersimpan berbeda. Pilih pelanggan dari histori tanpa mengubah NIK-nya."},
        {{"INVALID_NIK"}, "NIK harus berisi 16 angka, atau dikosongkan untuk pelanggan baru."},
        {{"SCHEDULE_NOT_ORDERABLE", "PERIOD_NOT_ORDERABLE"},
         "Jadwal ini sudah lewat atau berada di bulan lain. Pilih jadwal yang masih bisa menerima pesanan."},
        {{"INVALID_SCHEDULE", "INVALID_NEW_PERIOD", "PERIOD_NOT_LATER"},
         "Tanggal jadwal tidak valid, sudah ada, atau bulannya lebih lama. Periksa kembali."},
        {{"MOVE_SELECTION_MISMATCH"}, "Jumlah nama yang dipilih harus sama dengan kelebihan tabung."},
        {{"PICKED_ORDER_MUST_REMAIN_PAID"}, "Pesanan yang sudah diambil harus tetap berstatus lunas."},
        {{"ORDER_NOT_ACTIVE", "ORDER_NOT_MOVABLE"},
         "Pesanan sudah selesai atau dibatalkan. Muat ulang untuk memeriksa statusnya."},
        {{"ORDER_NOT_CANCELLED"}, "Pesanan ini sudah aktif kembali. Muat ulang untuk memeriksa statusnya."},
        {{"MOVE_TARGET_NOT_LATER"}, "Pilih jadwal yang lebih baru dari jadwal pesanan saat ini."},
        {{"INVALID_CUSTOMER_NAME"}, "Isi nama pelanggan maksimal 120 karakter."},
        {{"EXCHANGE_REQUIRES_TWO_ORDERS"}, "Pilih dua pesanan yang berbeda."},
        {{"INVALID_EXCHANGE_TARGET"}, "Pilih jadwal terbuka yang berbeda dari jadwal saat ini."},
        {{"ENROLLMENT_REQUIRED"}, "Siapkan atau pulihkan kunci usaha sebelum membuka pesanan."},
        {{"INVALID_LEDGER_DOCUMENT", "INVALID_LEDGER_RESPONSE", "AUTHENTICATION_FAILED", "CONTEXT_MISMATCH",
          "INVALID_ENVELOPE", "INVALID_COMPRESSION", "INVALID_DOCUMENT"},
         "Data belum dapat diverifikasi. Data tidak ditimpa. Periksa akun dan kunci perangkat."},
        // Retrying cannot help here, unlike the general message's connection advice.
        {{"DOCUMENT_TOO_LARGE", "STORAGE_QUOTA_EXCEEDED"},
         "Penyimpanan data usaha sudah penuh. Perubahan belum disimpan. Hubungi tim bantuan."},
    };
    // The groups are checked in order and the first one containing the code wins.
    for (const auto& group : groups) {
        if (isOneOf(code, group.codes)) {
            return QString::fromUtf8(group.message);
        }
    }
    return QStringLiteral("Belum berhasil tersambung atau menyimpan. Periksa koneksi dan coba lagi.");
}

// Checks first whether the server was out of reach, then the two archive codes, then everything
// else through orderMessage.
QString archiveMessage(std::string_view code)
{
    // A code that isUnreachable accepts gets the "connect to open it" text before any other check.
    if (isUnreachable(code)) {
        return QStringLiteral("Arsip bulan ini tersimpan di server. Sambungkan internet untuk membukanya.");
    }
    if (code == "ARCHIVE_NOT_FOUND") {
        return QStringLiteral("Arsip bulan ini tidak ditemukan di server. Muat ulang data terbaru, lalu "
                              "pilih bulannya lagi.");
    }
    if (code == "INVALID_ARCHIVE") {
        return QStringLiteral("Arsip bulan ini belum dapat diverifikasi. Data tidak diubah. Periksa akun "
                              "dan kunci perangkat.");
    }
    return orderMessage(code);
}

// Builds day/month/year from the calendar fields of the date as given, with no time-zone shift.
// The day and month are printed as plain numbers, so neither gets a leading zero.
QString scheduleDate(Day date)
{
    const std::chrono::year_month_day ymd(date);
    return QStringLiteral("%1/%2/%3")
        .arg(unsigned(ymd.day()))
        .arg(unsigned(ymd.month()))
        .arg(int(ymd.year()));
}

// Parses one digit at a time with an overflow guard, then checks the range.
std::optional<std::int64_t> wholeNumber(const QString& text, std::int64_t min, std::int64_t max)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    // Any character outside '0'..'9' rejects the whole text, including a sign, a separator or a
    // space inside the number.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        // Example with max 999'999'999: "1000000000" reaches 100000000 after nine digits. For the
        // last digit 0 the limit is (999999999 - 0) / 10 = 99999999, and 100000000 exceeds it, so
        // the text is rejected before the multiplication.
        const int digit = c.unicode() - '0';
        // Stops before the value passes `max`, so no text can overflow.
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // The digit loop only keeps the value from overflowing (it lets 9 through for a maximum of 8).
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// A null result from findSchedule, an unknown id for example, gives the dash.
QString scheduleDateOf(const Ledger& ledger, const std::string& scheduleId)
{
    const Schedule* schedule = ledger.findSchedule(scheduleId);
    return schedule ? scheduleDate(schedule->date()) : QStringLiteral("—");
}

// Shifts the instant by a fixed +8 hours, with no daylight or zone lookup, then splits it into a
// calendar day and a time of day.
QString eventDate(const std::optional<Instant>& instant)
{
    if (!instant) {
        return QStringLiteral("Tidak tercatat");
    }
    const Instant local = *instant + std::chrono::hours(8);
    // floor rather than a cast, so the day is the local calendar day. For example, 23:30 UTC
    // becomes 07:30 on the next local day.
    const Day day = std::chrono::floor<std::chrono::days>(local);
    // The remainder after the day's start is below 24 hours, so hours() is 0..23. Seconds are
    // dropped, not rounded.
    const std::chrono::hh_mm_ss<std::chrono::microseconds> clock(local - day);
    return QStringLiteral("%1 %2:%3 WITA")
        .arg(scheduleDate(day))
        .arg(clock.hours().count(), 2, 10, QLatin1Char('0'))
        .arg(clock.minutes().count(), 2, 10, QLatin1Char('0'));
}

// Splits on the underscore. The month part must be plain digits in 1..12; the year part is used as
// given, unchecked.
QString monthLabel(const QString& period)
{
    static const char* const months[] = {"Januari",   "Februari", "Maret",    "April",
                                         "Mei",       "Juni",     "Juli",     "Agustus",
                                         "September", "Oktober",  "November", "Desember"};
    const QStringList parts = period.split(QLatin1Char('_'));
    // Accepts exactly two parts, so "a_b_c" and text without an underscore come back unchanged.
    if (parts.size() != 2) {
        return period;
    }
    bool ok = !parts[1].isEmpty();
    // The digit check comes before toInt because toInt alone would also accept a sign such as
    // "+3".
    for (const QChar c : parts[1]) {
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    // For example, "<year>_03" gives month 3 and so months[2], "Maret". "<year>_13" fails the
    // range check and is returned unchanged.
    const int month = ok ? parts[1].toInt(&ok) : 0;
    if (!ok || month < 1 || month > 12) {
        return period;
    }
    return QString::fromUtf8(months[month - 1]) + QLatin1Char(' ') + parts[0];
}

// Returns the first reason that applies, so only one line is ever shown even when several flags
// are set.
QString addOrdersReason(const AddOrdersBlock& block)
{
    // The session's state first: it blocks every schedule and the error card above says more.
    if (block.pending) {
        return QStringLiteral("Hasil penyimpanan belum terkonfirmasi. Periksa hasil atau kirim ulang dulu.");
    }
    if (block.conflict) {
        return QStringLiteral("Data berubah di perangkat lain. Muat ulang data terbaru dulu.");
    }
    if (block.busy) {
        return QStringLiteral("Tunggu sampai data selesai dimuat atau disimpan.");
    }
    if (block.scheduleClosed) {
        return QStringLiteral("Jadwal ini sudah ditutup. Pilih jadwal lain.");
    }
    if (block.schedulePast) {
        return QStringLiteral("Tanggal jadwal ini sudah lewat. Pilih jadwal berikutnya.");
    }
    if (block.laterPeriod) {
        return QStringLiteral("Jadwal bulan berikutnya belum dibuka untuk pesanan.");
    }
    // No flag set gives an empty text. The page then hides the label, even if the button is
    // disabled for another cause.
    return {};
}

// ---- closing the books: the archiving run's texts ----

QString archivingMessage(std::string_view code)
{
    // The archiving run's own codes. INVALID_ARCHIVE and ARCHIVE_NOT_FOUND get texts here that
    // differ from archiveMessage's, because this table is checked before orderMessage.
    static constexpr std::array<Entry, 6> table{{
        {"PERIOD_NOT_CLOSED", "Bulan ini belum bisa ditutup: masih ada pesanan yang belum diambil atau "
                              "masih menahan tabung titip."},
        {"ARCHIVE_CONFLICT", "Arsip bulan ini sudah tersimpan dengan isi lain. Muat ulang data terbaru, "
                             "lalu coba tutup buku lagi."},
        {"INVALID_ARCHIVE", "Arsip bulan ini ditolak server. Data aktif tidak diubah. Hubungi tim bantuan."},
        {"ARCHIVE_NOT_FOUND",
         "Arsip bulan ini belum ada di server. Data aktif tidak diubah. Coba lagi nanti."},
        {"SESSION_BUSY", "Penyimpanan lain belum selesai. Coba tutup buku lagi dari Pengaturan."},
        {"LEDGER_NOT_LOADED", "Data belum dimuat. Muat ulang data, lalu coba tutup buku lagi."},
    }};
    for (const auto& entry : table) {
        if (entry.code == code) {
            return QString::fromUtf8(entry.message);
        }
    }
    return orderMessage(code);
}

// `index` and `total` are printed as given, so the caller decides whether counting starts at 1.
QString archivingProgress(const std::string& period, int index, int total)
{
    return QStringLiteral("Menutup buku %1\u2026 (%2 dari %3)")
        .arg(monthLabel(QString::fromStdString(period)))
        .arg(index)
        .arg(total);
}

// A non-empty code takes precedence over `months`. The stop message names the month only when
// `period` is not empty.
QString archivingResult(int months, const std::string& code, const std::string& period)
{
    if (!code.empty()) {
        const QString where = period.empty() ? QStringLiteral("Tutup buku berhenti. ")
                                             : QStringLiteral("Tutup buku berhenti di %1. ")
                                                   .arg(monthLabel(QString::fromStdString(period)));
        return where + archivingMessage(code);
    }
    // No error and no months moved is reported as nothing to close, not as a success count.
    if (months == 0) {
        return QStringLiteral("Tidak ada bulan lama yang perlu ditutup.");
    }
    return QStringLiteral("Tutup buku selesai: %1 bulan dipindahkan ke arsip.").arg(months);
}

// Precondition: `periods` is not empty, because front() is read without a check.
QString archivingQuestion(const std::vector<std::string>& periods)
{
    const QString first = monthLabel(QString::fromStdString(periods.front()));
    // One month names itself. Two or more are shown as "first sampai last", with the count of all
    // periods in the message, not just the two named.
    const QString span =
        periods.size() == 1
            ? first
            : QStringLiteral("%1 sampai %2").arg(first, monthLabel(QString::fromStdString(periods.back())));
    return QStringLiteral("Pesanan %1 (%2 bulan) sudah selesai semua. Pesanan itu dipindahkan ke arsip di "
                          "server, sehingga data aktif tetap ringan dan cepat disimpan.\n\nBulan yang "
                          "diarsipkan tetap bisa dibaca di Riwayat dan Rekap, tetapi tidak bisa diubah lagi.")
        .arg(span)
        .arg(periods.size());
}

} // namespace korvila
