// The peer for the duplicates benchmark: a plain program with a fold table and
// std::unordered_set, reading lines and printing each first occurrence with CR LF.
#include <cstdio>
#include <iostream>
#include <string>
#include <unordered_set>

int main()
{
    std::ios::sync_with_stdio(false);
    unsigned char fold[256];
    for (int b = 0; b < 256; ++b)
        fold[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b)
        fold[b] = static_cast<unsigned char>(b + 32);
    for (int b = 0xC0; b <= 0xDF; ++b)
        fold[b] = static_cast<unsigned char>(b + 32);
    std::unordered_set<std::string> seen;
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string key = line;
        for (char &c : key)
            c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
        if (seen.insert(std::move(key)).second) {
            out += line;
            out += "\r\n";
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
