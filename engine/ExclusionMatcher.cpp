/*
 * Tells whether a text holds at least one of a set of strings, by an Aho-Corasick automaton. The
 * constructor grows a tree of the patterns, links it breadth-first and passes that order to
 * buildDense, which flattens the tree into a table if it fits in denseCells. foundIn walks the
 * table, helped by skipToStart, or else the tree itself through next. The fold is applied to the
 * text's bytes but not to the patterns, which must therefore come already folded.
 */
#include "engine/ExclusionMatcher.h"

#include <bit>
#include <deque>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

ExclusionMatcher::ExclusionMatcher(const std::vector<std::string> &patterns, const ByteMap *fold,
                                   std::size_t denseCells)
    : m_nodes(1)
{
    // The root is node 0 and keeps its edges in this array, -1 for none; deeper nodes have theirs
    // in m_edges.
    m_rootEdges.fill(-1);
    for (int b = 0; b < 256; ++b)
        m_fold[b] = fold ? (*fold)[b] : static_cast<unsigned char>(b);
    std::vector<std::pair<int32_t, int32_t>> treeEdges; // (parent, child) in creation order
    std::vector<unsigned char> edgeBytes;
    for (const std::string &pattern : patterns) {
        // An empty pattern would make the root terminal, and the failure links would pass that on
        // to all nodes.
        if (pattern.empty())
            continue;
        int32_t node = 0;
        for (const char c : pattern) {
            const auto byte = static_cast<unsigned char>(c);
            int32_t to = child(node, byte);
            if (to < 0) {
                to = static_cast<int32_t>(m_nodes.size());
                m_nodes.emplace_back();
                if (node == 0)
                    m_rootEdges[byte] = to;
                else
                    m_edges.emplace(edgeKey(node, byte), to);
                treeEdges.emplace_back(node, to);
                edgeBytes.push_back(byte);
            }
            node = to;
        }
        m_nodes[node].terminal = true;
    }

    // Failure links in breadth-first order, so that every shorter path is done before it is
    // needed. Children are listed per parent for the walk.
    std::vector<std::vector<std::size_t>> childrenOf(m_nodes.size());
    for (std::size_t e = 0; e < treeEdges.size(); ++e)
        childrenOf[treeEdges[e].first].push_back(e);
    std::vector<int32_t> breadthFirst;
    breadthFirst.reserve(m_nodes.size());
    std::deque<int32_t> queue {0};
    while (!queue.empty()) {
        const int32_t node = queue.front();
        queue.pop_front();
        breadthFirst.push_back(node);
        for (const std::size_t e : childrenOf[node]) {
            const int32_t to = treeEdges[e].second;
            const unsigned char byte = edgeBytes[e];
            int32_t fail = 0;
            // Children of the root keep the root as failure node. The search below would find the
            // child itself, and a link to itself would make next loop forever.
            if (node != 0) {
                int32_t f = m_nodes[node].fail;
                while (f != 0 && child(f, byte) < 0)
                    f = m_nodes[f].fail;
                const int32_t candidate = child(f, byte);
                fail = candidate >= 0 ? candidate : 0;
            }
            m_nodes[to].fail = fail;
            // With "abc" and "b", reaching "ab" already means that "b" was found, so the mark is
            // taken over from the failure node.
            m_nodes[to].terminal = m_nodes[to].terminal || m_nodes[fail].terminal;
            queue.push_back(to);
        }
    }
    buildDense(breadthFirst, denseCells);
}

void ExclusionMatcher::buildDense(const std::vector<int32_t> &breadthFirst, std::size_t denseCells)
{
    // Bytes that no string holds all lead back to the root, so they share class 0; every
    // byte that some string holds has a class of its own.
    ByteMap patternClass {};
    std::vector<unsigned char> representative {0};
    for (const auto &[key, to] : m_edges)
        patternClass[key & 0xFF] = 1;
    for (int b = 0; b < 256; ++b)
        if (m_rootEdges[b] >= 0)
            patternClass[b] = 1;
    for (int b = 0; b < 256; ++b) {
        if (patternClass[b]) {
            patternClass[b] = static_cast<unsigned char>(representative.size());
            representative.push_back(static_cast<unsigned char>(b));
        }
    }
    const std::size_t classes = representative.size();
    // An m_dense left empty tells foundIn to walk the tree.
    if (empty() || m_nodes.size() * classes > denseCells)
        return;
    // The fold is built into the classes, so the table walk looks up a raw byte once.
    for (int b = 0; b < 256; ++b)
        m_class[b] = patternClass[m_fold[b]];

    // A node's row takes its own edges and otherwise its failure node's row, which lies
    // nearer the root and so is filled first.
    const auto width = static_cast<int32_t>(classes);
    // A cell holds the offset of the next row, or -1 for a match. For "ab" there are three classes
    // and three nodes: "a" leads from offset 0 to 3, and "b" from there to -1. Column 0 stays 0,
    // back to the root.
    m_dense.assign(m_nodes.size() * classes, 0);
    for (const int32_t node : breadthFirst) {
        int32_t *row = m_dense.data() + node * width;
        const int32_t *failRow = m_dense.data() + m_nodes[node].fail * width;
        for (std::size_t c = 1; c < classes; ++c) {
            const int32_t to = child(node, representative[c]);
            if (to < 0)
                row[c] = node == 0 ? 0 : failRow[c];
            else
                row[c] = m_nodes[to].terminal ? -1 : to * width;
        }
    }
    int starts = 0;
    for (int b = 0; b < 256; ++b) {
        // A raw byte counts as a start if its folded form leaves the root; -1, a pattern of one
        // byte, counts too.
        if (m_dense[m_class[b]] != 0) {
            if (starts < static_cast<int>(m_starts.size()))
                m_starts[starts] = static_cast<unsigned char>(b);
            ++starts;
        }
    }
    // With more start bytes than m_starts can hold the count becomes 0, which turns skipping off.
    m_startCount = starts <= static_cast<int>(m_starts.size()) ? starts : 0;
}

// Returns the first byte from p on that leaves the root, or end. Needs at least one start byte,
// since m_starts[0] is compared unconditionally.
const unsigned char *ExclusionMatcher::skipToStart(const unsigned char *p,
                                                   const unsigned char *begin,
                                                   const unsigned char *end) const
{
#ifdef __SSE2__
    if (end - begin >= 16) {
        auto hits = [&](const unsigned char *at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            __m128i any = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(m_starts[0])));
            for (int i = 1; i < m_startCount; ++i)
                any = _mm_or_si128(
                    any, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(m_starts[i]))));
            return static_cast<unsigned>(_mm_movemask_epi8(any));
        };
        for (; end - p >= 16; p += 16)
            if (const unsigned found = hits(p))
                return p + std::countr_zero(found);
        if (p == end)
            return end;
        // The last sixteen bytes of the text, of which those before p are already read.
        const unsigned found = hits(end - 16) >> (16 - (end - p));
        // For a text of 20 bytes with p at 16, the load covers bytes 4 to 19 and the shift by 12
        // drops those before p, so bit 0 stands for p.
        return found ? p + std::countr_zero(found) : end;
    }
#endif
    // A text under sixteen bytes is read singly, as a full load would reach outside it.
    while (p < end && m_dense[m_class[*p]] == 0)
        ++p;
    return p;
}

int32_t ExclusionMatcher::child(int32_t node, unsigned char byte) const
{
    if (node == 0)
        return m_rootEdges[byte];
    const auto found = m_edges.find(edgeKey(node, byte));
    return found == m_edges.end() ? -1 : found->second;
}

// Follows failure links until a node has an edge for the byte. With "abc" and "bd", reading "d"
// after "ab" falls back to "b" and goes on to "bd". Links lead to ever shorter paths, so the loop
// ends at the root at the latest.
int32_t ExclusionMatcher::next(int32_t state, unsigned char byte) const
{
    for (;;) {
        const int32_t to = child(state, byte);
        if (to >= 0)
            return to;
        if (state == 0)
            return 0;
        state = m_nodes[state].fail;
    }
}

bool ExclusionMatcher::foundIn(std::string_view text) const
{
    if (empty())
        return false;
    if (!m_dense.empty()) {
        const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
        const auto *end = begin + text.size();
        const int32_t *table = m_dense.data();
        int32_t state = 0;
        for (const unsigned char *p = begin; p < end;) {
            // Skipping is right only at the root; in any other state it would lose a match already
            // begun.
            if (state == 0 && m_startCount > 0) {
                p = skipToStart(p, begin, end);
                if (p == end)
                    return false;
            }
            state = table[state + m_class[*p++]];
            if (state < 0)
                return true;
        }
        return false;
    }
    int32_t state = 0;
    for (const char c : text) {
        state = next(state, m_fold[static_cast<unsigned char>(c)]);
        // The mark covers shorter patterns ending here as well, so no failure links need to be
        // followed.
        if (m_nodes[state].terminal)
            return true;
    }
    return false;
}
