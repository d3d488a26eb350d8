// Reads arbitrary bytes as a ledger document. Anything but a ledger or a RuleViolation with one
// of the reader's codes (a crash, a hang, another exception) is a finding. A document that is
// read must write back to text that reads to an equal ledger and writes the same text again.
#include "domain/LedgerCodec.h"
#include "domain/RuleViolation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvila;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LedgerPtr ledger;
    try {
        ledger = LedgerCodec::fromDocument(text);
    } catch (const RuleViolation& e) {
        const auto& c = e.code();
        if (c != codes::INVALID_LEDGER_DOCUMENT && c != codes::UNSUPPORTED_LEDGER_SCHEMA &&
            c != codes::INVALID_CYLINDER_HISTORY && c != codes::CYLINDER_STOCK_INSUFFICIENT) {
            std::fprintf(stderr, "unexpected code %s\n", c.c_str());
            std::abort();
        }
        return 0;
    }
    const std::string written = LedgerCodec::toDocument(*ledger);
    const LedgerPtr again = LedgerCodec::fromDocument(written);
    if (!(*again == *ledger) || LedgerCodec::toDocument(*again) != written) {
        std::fprintf(stderr, "round trip changed the ledger\n");
        std::abort();
    }
    return 0;
}
