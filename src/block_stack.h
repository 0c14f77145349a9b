// A stack that starts in place (kInline items), so that the short walks
// (the emptiness test of each quantified atom, the parse of a pattern nested
// a few levels, the first nodes of a small alternation) need no host block;
// deeper ones move to host blocks that double. Used by the parser and the
// length pass (regcomp.cpp) and by the multi-literal search's walk
// (multi_literal.cpp); tested through them (tests/compile_robustness_test.cpp,
// tests/small_stack_test.cpp, tests/multi_literal_test.cpp).
#ifndef REGEXP_BLOCK_STACK_H
#define REGEXP_BLOCK_STACK_H

#include "internal.h"

template <class T, size_t kInline = 32> class BlockStack {
public:
    BlockStack() = default;
    BlockStack(const BlockStack &) = delete;
    BlockStack &operator=(const BlockStack &) = delete;
    ~BlockStack() noexcept(false) {
        if (m_items != m_inline) FREE(m_items);
    }
    bool Empty() const { return m_size == 0; }
    size_t Size() const { return m_size; }
    const T *Data() const { return m_items; }  // bottom first
    T &Top() { return m_items[m_size - 1]; }
    void Pop() { --m_size; }
    void Push(const T &item) { PushSlot() = item; }
    // The new top, as it was left (plain data: the caller writes it).
    T &PushSlot() {
        if (m_size == m_capacity) Grow();
        return m_items[m_size++];
    }

private:
    void Grow() {
        const uint64_t capacity = m_capacity < 64 ? 64 : uint64_t(m_capacity) * 2;
        T *items = static_cast<T *>(MallocArray(capacity, sizeof(T)));
        for (size_t i = 0; i < m_size; ++i) items[i] = m_items[i];
        if (m_items != m_inline) FREE(m_items);
        m_items = items;
        m_capacity = static_cast<size_t>(capacity);
    }
    T m_inline[kInline];
    T *m_items = m_inline;
    size_t m_size = 0;
    size_t m_capacity = kInline;
};

#endif  // REGEXP_BLOCK_STACK_H
