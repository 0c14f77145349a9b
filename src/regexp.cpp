// The exported interface: the frame every export runs in, the option word,
// the replaceable special characters and class strings, the pattern object's
// life cycle and the node list that owns a pattern's automaton.
#include "compiler.h"
#include "internal.h"

#include <climits>
#include <cstddef>
#include <cstring>

static const char kSourceFile[] = "regexp";

// The option word, the special characters and the class strings are
// written only by RE_SetOptions, the setters, RE_Init and RE_Close, which
// overlap no other call; every other call only reads them.
uint32_t g_options = 0;
uint64_t g_matchLimit = 0;

// ------------------------------------------------------ character tables

RE_CHAR g_specialChars[SC_COUNT + 1] = {u'^', u'$', u'\\', u'.', u'[', u'-', u']', u'*',
                                        u'+', u'?', u'(',  u')', u'{', u'}', u'|', 0};

static const RE_CHAR kDefaultWordChars[] =
    RE_TEXT("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
static const RE_CHAR kDefaultDigitChars[] = RE_TEXT("0123456789");
static const RE_CHAR kDefaultLowercaseChars[] = RE_TEXT("abcdefghijklmnopqrstuvwxyz");
static const RE_CHAR kDefaultUppercaseChars[] = RE_TEXT("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const RE_CHAR g_whitespaceChars[] = RE_TEXT(" \t\r\n\v");

static const RE_CHAR *g_wordChars = kDefaultWordChars;
static const RE_CHAR *g_digitChars = kDefaultDigitChars;
static const RE_CHAR *g_lowercaseChars = kDefaultLowercaseChars;
static const RE_CHAR *g_uppercaseChars = kDefaultUppercaseChars;
static const RE_CHAR *const g_whitespacePtr = g_whitespaceChars;

const PREDEFINED_SET g_predefinedSets[] = {
    {u'w', NODE_INCLSET, &g_wordChars},      {u'W', NODE_EXCLSET, &g_wordChars},
    {u'd', NODE_INCLSET, &g_digitChars},     {u'D', NODE_EXCLSET, &g_digitChars},
    {u's', NODE_INCLSET, &g_whitespacePtr},  {u'S', NODE_EXCLSET, &g_whitespacePtr},
    {u'l', NODE_INCLSET, &g_lowercaseChars}, {u'L', NODE_EXCLSET, &g_lowercaseChars},
    {u'u', NODE_INCLSET, &g_uppercaseChars}, {u'U', NODE_EXCLSET, &g_uppercaseChars},
    {0, NODE_LIT, nullptr},
};

static uint64_t MaskOf(const RE_CHAR *chars) {
    uint64_t mask = 0;
    for (int i = 0; i < SC_COUNT; ++i) mask |= uint64_t(1) << (chars[i] & 63);
    return mask;
}

uint16_t g_specialRoles[kRoleTableSize];

static void FillRoles() {
    for (uint32_t c = 0; c < kRoleTableSize; ++c) g_specialRoles[c] = 0;
    for (int i = 0; i < SC_COUNT; ++i)
        if (g_specialChars[i] < kRoleTableSize)
            g_specialRoles[g_specialChars[i]] |= uint16_t(RoleBit(SPECIAL_INDEX(i)));
}

// Made at load, before any call, for the default characters.
uint64_t g_specialMask = (FillRoles(), MaskOf(g_specialChars));

void UpdateSpecialMask() {
    g_specialMask = MaskOf(g_specialChars);
    FillRoles();
}

SpecialRoles SearchRoles(RE_CHAR c) {
    SpecialRoles roles = 0;
    for (int i = 0; i < SC_COUNT; ++i)
        if (g_specialChars[i] == c) roles |= RoleBit(SPECIAL_INDEX(i));
    return roles;
}

// A class string is the library's own copy unless it is the built-in default.
static void ResetClassString(const RE_CHAR *&current, const RE_CHAR *defaultChars) {
    if (current != defaultChars) {
        FREE(const_cast<RE_CHAR *>(current));
        current = defaultChars;
    }
}

void ResetClassStrings() {
    ResetClassString(g_wordChars, kDefaultWordChars);
    ResetClassString(g_digitChars, kDefaultDigitChars);
    ResetClassString(g_lowercaseChars, kDefaultLowercaseChars);
    ResetClassString(g_uppercaseChars, kDefaultUppercaseChars);
}

// ---------------------------------------------------------------- frame

// Runs an export's body: entry trace, last error reset, callback check, and
// every exception turned into a stored and returned code.
template <class Body> static int Framed(const char *entry, Body body) {
    try {
        Trace(0, TRACE_ENTRY, entry);
        g_lastError = REE_OK;
        CheckCallbacks();
        return body();
    } catch (REE_RETCODE e) {
        g_lastError = e;
        return e;
    } catch (...) {
        g_lastError = REE_INTERNAL;
        return REE_INTERNAL;
    }
}

template <class T, class Body> static T *FramedPointer(const char *entry, Body body) {
    T *result = nullptr;
    Framed(entry, [&]() {
        result = body();
        return static_cast<int>(REE_OK);
    });
    return result;
}

static bool HasRequiredSlots(const RE_CALLBACKS *t) {
    return t->malloc && t->free && t->reserved3 && t->reserved4 && t->reserved5 && t->foldCase;
}

// Whether p is a live pattern of this library: a block of the memory
// layer's tag and a pattern's size whose signature is set. A deleted
// pattern fails (the tag and the signature are cleared) while its memory is
// not reused; a block reused by a new pattern passes, as nothing can tell
// the two apart. Read byte-wise, so a misaligned pointer is no fault.
static bool IsLivePattern(const void *p) {
    uint32_t header[2];
    std::memcpy(header, static_cast<const char *>(p) - kBlockHeader, sizeof header);
    return header[0] == kBlockMagic && header[1] == sizeof(CPattern) && CPattern::IsSigned(p);
}

static const char kBadHandle[] = "Invalid pattern handle!\n";

// The pattern behind a handle that is null (the caller's own code then) or
// live; any other raises REE_BADPARAM, traced, touching nothing.
static CPattern *CheckedPattern(RE_HANDLE handle) {
    if (handle && !IsLivePattern(handle)) RaiseError(REE_BADPARAM, kBadHandle);
    return ToPattern(handle);
}

extern "C" {

RE_API int RE_CALL RE_Init(const RE_CALLBACKS *table) {
    if (!table) return REE_NULLPARAM;
    if (!HasRequiredSlots(table)) return REE_BADPARAM;
    callbacks = *table;
    RE_Close();  // releases strings set under an earlier table, clears callbacks
    callbacks = *table;
    Framed("Function RE_Init entered", [] { return static_cast<int>(REE_OK); });
    return REE_OK;
}

RE_API int RE_CALL RE_Close(void) {
    return Framed("Function RE_Close entered", [] {
        ResetClassStrings();
        callbacks = RE_CALLBACKS();
        return static_cast<int>(REE_OK);
    });
}

RE_API int RE_CALL RE_GetLastError(void) { return g_lastError; }

RE_API uint32_t RE_CALL RE_SetOptions(uint32_t options) {
    const uint32_t previous = g_options;
    g_options = options;
    return previous;
}

RE_API int RE_CALL RE_SetSpecialChars(const RE_CHAR *chars) {
    if (!chars) return REE_NULLPARAM;
    return Framed("Function RE_SetSpecialChars entered", [chars] {
        if (WcsLen(chars) != SC_COUNT)
            RaiseError(REE_BADPARAM, "Special character list is of wrong size!\n");
        std::memcpy(g_specialChars, chars, sizeof g_specialChars);
        UpdateSpecialMask();
        return static_cast<int>(REE_OK);
    });
}

// The copy is made before the old string goes, so a failed copy changes nothing.
static int SetClassString(const char *entry, const RE_CHAR *chars, const RE_CHAR *&current,
                          const RE_CHAR *defaultChars) {
    if (!chars) return REE_NULLPARAM;
    return Framed(entry, [&] {
        RE_CHAR *copy = WcsDup(chars);
        if (current != defaultChars) FREE(const_cast<RE_CHAR *>(current));
        current = copy;
        return static_cast<int>(REE_OK);
    });
}

RE_API int RE_CALL RE_SetWordChars(const RE_CHAR *chars) {
    return SetClassString("Function RE_SetWordChars entered", chars, g_wordChars,
                          kDefaultWordChars);
}

RE_API int RE_CALL RE_SetDigitChars(const RE_CHAR *chars) {
    return SetClassString("Function RE_SetDigitChars entered", chars, g_digitChars,
                          kDefaultDigitChars);
}

RE_API int RE_CALL RE_SetLowercaseChars(const RE_CHAR *chars) {
    return SetClassString("Function RE_SetLowercaseChars entered", chars, g_lowercaseChars,
                          kDefaultLowercaseChars);
}

RE_API int RE_CALL RE_SetUppercaseChars(const RE_CHAR *chars) {
    return SetClassString("Function RE_SetUppercaseChars entered", chars, g_uppercaseChars,
                          kDefaultUppercaseChars);
}

RE_API RE_HANDLE RE_CALL RE_NewPattern(const RE_CHAR *text) {
    g_errorOffset = -1;  // a compile error in the text sets it
    if (!text) {
        g_lastError = REE_NULLPARAM;
        return nullptr;
    }
    return FramedPointer<RE_PATTERN_>("Function RE_NewPattern entered", [text]() -> RE_HANDLE {
        CPattern *pattern = New<CPattern>();
        try {
            CCompiler compiler(*pattern);
            compiler.Compile(text);
            if (callbacks.dumper) pattern->DumpAutomaton(callbacks.dumper);
        } catch (REE_RETCODE e) {
            Delete(pattern);
            g_lastError = e;
            return nullptr;
        } catch (...) {
            Delete(pattern);
            g_lastError = REE_INTERNAL;
            Trace(REE_INTERNAL, TRACE_INTERNAL, "unexpected exception");
            return nullptr;
        }
        return ToHandle(pattern);
    });
}

RE_API int RE_CALL RE_DeletePattern(RE_HANDLE handle) {
    return Framed("Function RE_DeletePattern entered", [handle] {
        Delete(CheckedPattern(handle));
        return static_cast<int>(REE_OK);
    });
}

RE_API int RE_CALL RE_Match(RE_HANDLE handle, const RE_CHAR *subject) {
    return Framed("Function RE_Match entered", [handle, subject] {
        CPattern *pattern = CheckedPattern(handle);
        if (!pattern) {
            g_lastError = REE_INTERNAL;
            return static_cast<int>(REE_INTERNAL);
        }
        if (!subject) {
            pattern->ForgetMatch();
            g_lastError = REE_INTERNAL;
            return static_cast<int>(REE_INTERNAL);
        }
        return pattern->Match(subject);
    });
}

RE_API RE_CHAR *RE_CALL RE_Replace(RE_HANDLE handle, const RE_CHAR *replacement) {
    if (!handle || !replacement) {
        g_lastError = REE_NULLPARAM;
        return nullptr;
    }
    return FramedPointer<RE_CHAR>("Function RE_Replace entered", [&]() -> RE_CHAR * {
        const CPattern *pattern = CheckedPattern(handle);
        if (!pattern->HasMatch()) {
            g_lastError = REE_NOMATCH;
            return nullptr;
        }
        return pattern->Replace(replacement);
    });
}

RE_API int RE_CALL RE_FreeReplacement(RE_CHAR *text) {
    return Framed("Function RE_FreeReplacement entered", [text] {
        // A pattern's block would go without its automaton: refused.
        if (text && IsLivePattern(text))
            RaiseError(REE_BADPARAM, "Pattern handle given as a replacement text!\n");
        FREE(text);
        return static_cast<int>(REE_OK);
    });
}

// ---------------------------------------------------- extensions (1.1)

static const char kNullParam[] = "NULL parameter!\n";

RE_API int RE_CALL RE_MatchAt(RE_HANDLE handle, const RE_CHAR *subject, uint32_t length,
                              uint32_t start, uint32_t options) {
    return Framed("Function RE_MatchAt entered", [=] {
        if (!handle || !subject) RaiseError(REE_NULLPARAM, kNullParam);
        CPattern *pattern = CheckedPattern(handle);
        // Offsets are int32_t in RE_GetSpan, and the copy has a terminator.
        if (start > length || length >= uint32_t(INT32_MAX))
            RaiseError(REE_BADPARAM, "Start or length out of range!\n");
        return pattern->MatchAt(subject, length, start, options);
    });
}

RE_API int RE_CALL RE_GetSpan(RE_HANDLE handle, int group, int32_t *begin, int32_t *end) {
    return Framed("Function RE_GetSpan entered", [=] {
        if (!handle || !begin || !end) RaiseError(REE_NULLPARAM, kNullParam);
        CPattern *pattern = CheckedPattern(handle);
        return pattern->GetSpan(group, begin, end);
    });
}

RE_API int RE_CALL RE_GetGroupCount(RE_HANDLE handle, int *count) {
    return Framed("Function RE_GetGroupCount entered", [=] {
        if (!handle || !count) RaiseError(REE_NULLPARAM, kNullParam);
        const CPattern *pattern = CheckedPattern(handle);
        *count = pattern->GetParenCount();
        return static_cast<int>(REE_OK);
    });
}

RE_API int RE_CALL RE_GetErrorOffset(void) { return g_errorOffset; }

// ---------------------------------------------------- extensions (1.2)

RE_API int RE_CALL RE_SetMatchLimit(uint64_t steps) {
    return Framed("Function RE_SetMatchLimit entered", [steps] {
        g_matchLimit = steps;
        return static_cast<int>(REE_OK);
    });
}

}  // extern "C"

// -------------------------------------------------------------- patterns

CPattern::CPattern()
    : m_signature(kPatternSignature), m_matched(0), m_options(g_options), m_ct_parens(0),
      m_subject(nullptr), m_paren_spans(nullptr), m_walkRows(-1), m_dfa(nullptr), m_noDfa(false) {}

bool CPattern::IsSigned(const void *p) {
    static_assert(offsetof(CPattern, m_signature) == 0, "the signature opens the object");
    uint64_t signature;
    std::memcpy(&signature, p, sizeof signature);
    return signature == kPatternSignature;
}

CPattern::~CPattern() noexcept(false) {
    // A second delete, or a match after this one, is refused while the block
    // is not reused; volatile, as a store the object's end makes dead may go.
    *static_cast<volatile uint64_t *>(&m_signature) = 0;
    FREE(m_subject);  // its spans live in the same block
    DeleteDfa(m_dfa);
    DeleteFoldOnce(m_foldOnce);
    DeleteMultiLiteral(m_filter.multi);
}

CPattern::CPattern(const CPattern &) {
    RaiseInternal(REE_INTERNAL, "CPattern copy ctor not allowed");
}

CPattern &CPattern::operator=(const CPattern &) {
    RaiseInternal(REE_INTERNAL, "CPattern assignment not allowed");
}

void CPattern::SetParenSpan(int32_t paren_id, const RE_CHAR *start, const RE_CHAR *end) {
    ASSERT(paren_id < m_ct_parens);
    m_paren_spans[paren_id].start = start;
    m_paren_spans[paren_id].end = end;
}

uint32_t CPattern::GetNodeCount() const {
    ASSERT_THIS();
    return m_node_list.GetCount();
}

int32_t CPattern::GetParenCount() const {
    ASSERT_THIS();
    return m_ct_parens;
}

void CPattern::ForgetMatch() {
    m_matched = 0;
    FREE(m_subject);
    m_subject = nullptr;
    m_paren_spans = nullptr;  // they lived in the subject's block
}

// ------------------------------------------------------------ node list

CNode::CNode(const CNode &) { RaiseInternal(REE_INTERNAL, "CNode copy ctor not allowed"); }

CNode &CNode::operator=(const CNode &) {
    RaiseInternal(REE_INTERNAL, "CNode assignment not allowed");
}

static const uint32_t kGrowBy = 12;

CNodeList::CNodeList()
    : m_nodes(nullptr), m_count(0), m_capacity(kGrowBy), m_growBy(kGrowBy), m_start(nullptr),
      m_entry(nullptr), m_exit(nullptr), m_pass(0) {
    m_nodes = static_cast<CNode **>(MallocArray(m_capacity, sizeof(CNode *)));
}

void CNodeList::Append(CNode *node) {
    ASSERT_THIS();
    if (m_count >= m_capacity) {
        // Grows by 12 slots while small (12, 24, 36), then by half, so that
        // building n nodes copies O(n) references, not O(n^2 / 12).
        const uint32_t step = m_capacity / 2 > m_growBy ? m_capacity / 2 : m_growBy;
        const uint64_t capacity = uint64_t(m_capacity) + step;
        if (capacity > UINT32_MAX) RaiseNoMemory();
        CNode **nodes = static_cast<CNode **>(MallocArray(capacity, sizeof(CNode *)));
        std::memcpy(nodes, m_nodes, m_count * sizeof(CNode *));
        FREE(m_nodes);
        m_nodes = nodes;
        m_capacity = static_cast<uint32_t>(capacity);
    }
    m_nodes[m_count++] = node;
    node->SetId(m_count);
}

void CNodeList::AppendAndLink(CNode *node) {
    Append(node);
    CNode *exit = m_exit;
    ASSERT(exit);
    exit->SetNext(node);
}

// A pass marks a node m_pass while it is being computed and m_pass + 1 once
// its length is final; starting a pass is O(1), so the emptiness test of
// every quantified atom costs only the atom's own nodes.
uint32_t CNodeList::StartMarkPass() {
    ASSERT_THIS();
    if (m_pass >= UINT32_MAX - 2) {  // the marks would wrap: clear them for real
        for (uint32_t i = 0; i < m_count; ++i) m_nodes[i]->SetMark(0);
        m_pass = 0;
    }
    m_pass += 2;
    return m_pass;
}

void CNodeList::DeleteAll() {
    if (IsNullObject(this)) return;
    // The nodes hold nothing but arena memory, so no destructor need run.
    FREE(m_nodes);
    m_arena.Release();
    m_nodes = nullptr;
    m_capacity = 0;
    m_count = 0;
}
