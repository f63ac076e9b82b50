#pragma once
// Host names in their display form: "xn--" labels decoded to UTF-8, and a site's main label
// and registrable domain. Any thread.
#include <string>
#include <vector>

class HLXPunycode {
public:
    // Fills `output` with the host whose lower-case "xn--" labels are decoded; true when at
    // least one label was. On any failure `output` is the host as it came (and one error line).
    static bool decodeDomain(std::string host, std::string& output);
};

// The main label of a host's labels; `domain` becomes its registrable domain. Only "co.uk",
// "com.my" and "com.sg" are known two-level suffixes.
std::string splitRegistrableDomain(const std::vector<std::string>& labels, std::string& domain);
