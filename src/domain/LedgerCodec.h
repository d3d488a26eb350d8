#pragma once
// The ledger document: the JSON form of a ledger, schema versions 1 to 4.
//
// Writing is deterministic (same ledger, same text) and uses the lowest of versions 2, 3 and 4
// that holds the ledger. Reading is strict: the document is taken whole or refused with one code,
// "UNSUPPORTED_LEDGER_SCHEMA" for an unknown or missing version, "INVALID_LEDGER_DOCUMENT" for any
// fault of form or consistency (a text that is not JSON, larger than `maxDocumentBytes` or nested
// deeper than `maxDepth` included), or the journal's own code for a broken stock journal.

#include "domain/Ledger.h"

#include "json/Json.h"
#include <cstddef>
#include <string>
#include <string_view>

namespace korvila {

class LedgerCodec
{
public:
    // The envelope seals the document compressed (8,388,608 bytes of frame at most); the document
    // itself may reach 64 MiB, the most the vault inflates.
    static constexpr std::size_t maxDocumentBytes = std::size_t{64} << 20;
    static constexpr std::size_t maxDepth = 16;

    // The compact JSON text of the document.
    static std::string toDocument(const Ledger& ledger);
    // Writes the document as one value into `writer` (for embedding, e.g. pretty-printed).
    static void toDocument(const Ledger& ledger, json::Writer& writer);

    static LedgerPtr fromDocument(std::string_view text);
    static LedgerPtr fromDocument(const json::Value& document);

private:
    static LedgerPtr read(const json::Value& document);
    // A ledger from lists whose ids the reader has already found distinct.
    static LedgerPtr build(Ledger::Init init);
};

} // namespace korvila
