#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Tells whether any of a set of byte strings occurs in a text, in one pass over the text
// however many strings there are (an Aho-Corasick automaton): a list of many thousand
// exclusion entries then costs each keyword about what one entry would.
class ExclusionMatcher
{
public:
    using ByteMap = std::array<unsigned char, 256>;

    // The strings to look for; empty ones are ignored. Each byte of a searched text is read
    // through fold first (null: as it is), so that strings given in upper case can be found in
    // a text of any case without a copy of it. Up to denseCells transitions the automaton is
    // kept as one table indexed by state and byte class, one load a byte; a larger one keeps
    // only its tree's edges.
    explicit ExclusionMatcher(const std::vector<std::string> &patterns,
                              const ByteMap *fold = nullptr,
                              std::size_t denseCells = std::size_t(1) << 22);

    // True when there is nothing to look for.
    bool empty() const { return m_nodes.size() == 1; }
    // True when at least one of the strings occurs in text.
    bool foundIn(std::string_view text) const;

private:
    struct Node
    {
        int32_t fail = 0;      // the longest proper suffix of this node's path that is a node
        bool terminal = false; // a string ends here, or at a node on the failure chain
    };

    static uint64_t edgeKey(int32_t node, unsigned char byte)
    {
        return (uint64_t(uint32_t(node)) << 8) | byte;
    }
    // The node reached from node by byte, or -1.
    int32_t child(int32_t node, unsigned char byte) const;
    // The node reached from state by byte, following failure links as needed.
    int32_t next(int32_t state, unsigned char byte) const;
    void buildDense(const std::vector<int32_t> &breadthFirst, std::size_t denseCells);
    // The first byte from p on that leads out of the root, or end; text is [begin, end).
    const unsigned char *skipToStart(const unsigned char *p, const unsigned char *begin,
                                     const unsigned char *end) const;

    std::vector<Node> m_nodes;
    std::array<int32_t, 256> m_rootEdges; // the root's edges, looked up most, kept dense
    std::unordered_map<uint64_t, int32_t> m_edges;
    ByteMap m_fold;
    // The whole automaton: for a state's row start and a byte's class, the next state's row
    // start, or -1 where a string has been found. Empty when it would be too large.
    ByteMap m_class {};
    std::vector<int32_t> m_dense;
    // The bytes that lead out of the root when there are only a few (as for entries that all
    // begin alike): the root then skips sixteen bytes at a time to the next of them.
    std::array<unsigned char, 4> m_starts {};
    int m_startCount = 0;
};
