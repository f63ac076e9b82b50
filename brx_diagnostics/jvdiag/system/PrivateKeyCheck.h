#pragma once
// Whether a file holds a private key: a PEM private-key block anywhere in it, or a PKCS#12
// store. Such files stay out of the archive, which its user can read.
#include <string>

namespace jvdiag {

// The file is read whole, never through a link; an unreadable file holds none.
bool holdsPrivateKey(const std::u16string& path);

}  // namespace jvdiag
