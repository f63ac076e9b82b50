#pragma once
// Secrets kept out of the diagnostics archive: the value of an environment variable or a
// registry value whose name holds PASSWORD, PASSWD, SECRET, TOKEN, CREDENTIAL or APIKEY (in any
// letter case) is replaced by "********"; in any other value, the password of a URL's user
// information ("scheme://user:password@host", as proxy variables carry) is. Stateless: any thread.
#include <string>
#include <string_view>

namespace jvdiag {

inline constexpr const char* kMaskedValue = "********";

bool isSecretName(std::string_view name);
// `value` with the password of every "scheme://user:password@" in it replaced by "********".
std::string maskedUrlPasswords(std::string value);
// `value` as it may be shown under `name`.
std::string maskedValue(std::string_view name, std::string value);
// One "NAME=value" entry of an environment block, its value masked by its name. The name ends
// at the first "=" after the first character, so entries such as "=C:=C:\" keep theirs.
std::string maskedEnvironmentEntry(std::string entry);

}  // namespace jvdiag
