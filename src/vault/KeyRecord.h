#pragma once
// The device key record, the plaintext that the data protection seals into a key file:
// {"v":1,"scope":<64 hex>,"key":<32 key bytes in padded base64url, 44 characters>}.
// Pure functions, kept apart from the store so they can be fuzzed.

#include "vault/SecretBytes.h"

#include <string_view>

namespace korvila::keyrecord {

// The compact record text (a secret: it holds the key).
SecretBytes snapshot(const SecretBytes& key, std::string_view scope);
// The key of a record written for `scope`; anything else throws VaultFailure "DEVICE_KEY_CORRUPT".
SecretBytes parse(std::string_view text, std::string_view scope);

} // namespace korvila::keyrecord
