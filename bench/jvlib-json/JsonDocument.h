// The generated document both JSON benchmarks parse: records with nested objects and arrays,
// strings with escapes, integers, decimals, booleans and nulls (no exponents, which the
// library's grammar lacks), the same text for a size on every run.
#pragma once

#include <cstdio>
#include <random>
#include <string>

inline std::string generate_json_document(size_t size)
{
    std::mt19937_64 rng(99);
    auto word = [&](int len) {
        std::string w;
        for (int i = 0; i < len; i++) w.push_back(static_cast<char>('a' + rng() % 26));
        return w;
    };
    std::string out = "{\"generated\": \"bench\", \"records\": [\n";
    char number[64];
    for (int i = 0; out.size() < size; i++) {
        if (i) out += ",\n";
        std::snprintf(number, sizeof number, "%.4f", static_cast<double>(rng() % 10000000) / 1000.0);
        out += "{\"id\": " + std::to_string(i) + ", \"name\": \"" + word(12) + " " + word(8) +
               "\", \"country\": \"" + word(2) + "\", \"load\": " + number + ", \"port\": " +
               std::to_string(rng() % 65536) + ", \"online\": " + (rng() % 2 ? "true" : "false") +
               ", \"note\": null, \"tags\": [\"" + word(5) + "\", \"" + word(7) +
               "\", \"tab\\there\"], \"path\": \"C:\\\\Users\\\\" + word(6) + "\\\\caf\\u00e9 \\\"" + word(4) +
               "\\\"\", \"geo\": {\"lat\": " + std::to_string(rng() % 180) + "." +
               std::to_string(rng() % 100000) + ", \"lon\": -" + std::to_string(rng() % 180) + "." +
               std::to_string(rng() % 100000) + ", \"city\": \"" + word(9) + "\"}}";
    }
    out += "\n]}";
    return out;
}
