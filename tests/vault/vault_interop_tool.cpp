// Command-line bridge for the cross-implementation check (python_interop.py):
//   vault_interop_tool seal KEYHEX TENANT OBJECT REVISION EPOCH   < document JSON  > envelope JSON
//   vault_interop_tool seal2 ...                                    the same, compressed (version 2)
//   vault_interop_tool open KEYHEX TENANT OBJECT REVISION EPOCH   < envelope JSON  > document JSON
// A vault failure prints its code on stderr and exits with status 3.
#include "vault/VaultCipher.h"
#include "vault/VaultFailure.h"

#include "json/Json.h"
#include <iostream>
#include <iterator>
#include <string>

using namespace korvila;

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::cerr << "usage: vault_interop_tool seal|seal2|open KEYHEX TENANT OBJECT REVISION EPOCH\n";
        return 2;
    }
    const std::string mode = argv[1], keyHex = argv[2];
    SecretBytes key(keyHex.size() / 2);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key.data()[i] = std::uint8_t(std::stoi(keyHex.substr(2 * i, 2), nullptr, 16));
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    try {
        const VaultBinding binding(argv[3], argv[4], std::stoll(argv[5]), std::stoll(argv[6]));
        const VaultCipher cipher;
        const json::Document doc = json::Document::parse(input);
        if (mode == "seal") {
            std::cout << cipher.sealDocument(doc.root(), binding, key).toJson();
        } else if (mode == "seal2") {
            std::cout << cipher.sealDocument(doc.root(), binding, key, EnvelopeVersion::compressed).toJson();
        } else if (mode == "open") {
            const json::Document opened =
                cipher.openDocument(VaultEnvelope::fromJson(doc.root()), key, binding);
            json::Writer w;
            w.value(opened.root());
            std::cout << w.text();
        } else {
            return 2;
        }
    } catch (const VaultFailure& f) {
        std::cerr << f.code() << "\n";
        return 3;
    }
    return 0;
}
