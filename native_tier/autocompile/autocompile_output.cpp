// The command's output: lines cut into a fixed buffer, the two protocol
// lines recognised as they arrive, and the raw tail kept for the judgement
// after the run and for the warning.
#include <cctype>
#include <cstring>
#include <new>

#include "native_tier/autocompile/autocompile_internal.h"
#include "native_tier/autocompile/autocompile_run.h"

namespace {

// Turns the command's raw output into counts, announced modules and a kept tail.
// autocompile_feed_output takes chunks of any size, builds lines across chunk borders and passes
// each finished line to finish_line, which records a result or queues a module path and wakes a
// waiting thread. The same bytes go unfiltered into the tail, where autocompile_parse_result_line
// can look for the last result again. Lines that cannot be kept are counted, and those counts make
// autocompile_judge_run treat the run as failed.
constexpr char RESULT[] = "PSX_SHARD_RESULT";
constexpr char PUBLISHED[] = "PSX_SHARD_PUBLISHED ";
constexpr size_t RESULT_LINE_MAX = 255;   // characters of a result line found in the tail

// A carriage return counts as a blank because the tail keeps it, although the line buffer leaves
// it out.
bool separator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Decimal digits at *p into a u32; false when there are none or the
// number does not fit.
bool read_u32(const char** p, const char* end, u32* value) {
    const char* s = *p;
    u64 v = 0;
    while (s < end && std::isdigit((unsigned char)*s)) {
        v = v * 10 + (u64)(*s - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is. 4294967295 is accepted and 4294967296 refused.
        if (v > 0xFFFFFFFFull) return false;
        ++s;
    }
    if (s == *p) return false;
    *value = (u32)v;
    *p = s;
    return true;
}

// "<blanks>name=<digits>"
bool read_count(const char** p, const char* end, const char* name, u32* value) {
    const char* s = *p;
    const char* start = s;
    while (s < end && separator(*s)) ++s;
    // At least one blank is required before the name, so a count glued to the text before it is
    // refused. The caller's position moves only on success.
    if (s == start) return false;
    const size_t n = std::strlen(name);
    if ((size_t)(end - s) < n || std::memcmp(s, name, n) != 0) return false;
    s += n;
    if (!read_u32(&s, end, value)) return false;
    *p = s;
    return true;
}

// Only key=digits tokens after the counts.
bool rest_well_formed(const char* s, const char* end) {
    for (;;) {
        const char* start = s;
        while (s < end && separator(*s)) ++s;
        // Tested before the missing-blank case, so a line that ends right after the counts is
        // accepted. " time=12" passes too, while " time=1.5" fails: the digits stop at the dot and
        // no blank follows.
        if (s == end) return true;
        if (s == start) return false;   // a count ran straight into other text
        const char* key = s;
        while (s < end && (std::isalnum((unsigned char)*s) || *s == '_')) ++s;
        if (s == key || s == end || *s != '=') return false;
        const char* digits = ++s;
        while (s < end && std::isdigit((unsigned char)*s)) ++s;
        if (s == digits) return false;
    }
}

void finish_line(AutocompileRunFields& f) {
    f.line[f.line_length] = '\0';
    const size_t published = sizeof PUBLISHED - 1;
    u32 ok, failed, skipped;
    // Tested first, because a cut line could still parse as a valid result with a shortened number
    // or announce a shortened path.
    if (f.overflow) {
        f.dropped_lines++;
    } else if (autocompile_parse_result_text(f.line, f.line_length, &ok, &failed, &skipped)) {
        // A later result line replaces these counts; they are not added up.
        f.ok = ok;
        f.failed = failed;
        f.skipped = skipped;
        f.seen = true;
    } else if (f.line_length > published && std::memcmp(f.line, PUBLISHED, published) == 0) {
        const size_t length = f.line_length - published;
        if (length > AUTOCOMPILE_ANNOUNCED_PATH_MAX) {
            f.dropped_lines++;
        } else if (AutocompileItem* item = new (std::nothrow) AutocompileItem()) {
            // The extra byte is the terminator written at the top, and the length check above
            // leaves room for it.
            std::memcpy(item->path, f.line + published, length + 1);
            autocompile_queue_push(&f.announced, item);
            pthread_cond_signal(&f.wake);
        } else {
            f.allocation_failures++;
        }
    }
    f.line_length = 0;
    f.overflow = false;
}

void append_tail(AutocompileRunFields& f, const char* bytes, size_t length) {
    if (length >= AUTOCOMPILE_TAIL_SIZE) {
        std::memcpy(f.tail, bytes + length - AUTOCOMPILE_TAIL_SIZE, AUTOCOMPILE_TAIL_SIZE);
        f.tail_length = AUTOCOMPILE_TAIL_SIZE;
        return;
    }
    // With 8000 bytes held and 500 arriving, keep is 8192 - 500 = 7692, so the oldest 308 bytes go
    // and the tail is full again. The kept bytes move to the front with memmove because the two
    // ranges can overlap.
    const size_t keep = f.tail_length + length > AUTOCOMPILE_TAIL_SIZE ? AUTOCOMPILE_TAIL_SIZE - length : f.tail_length;
    std::memmove(f.tail, f.tail + f.tail_length - keep, keep);
    std::memcpy(f.tail + keep, bytes, length);
    f.tail_length = (u32)(keep + length);
}

}  // namespace

bool autocompile_parse_result_text(const char* line, size_t length, u32* ok, u32* failed, u32* skipped) {
    const size_t head = sizeof RESULT - 1;
    if (!line || length < head || std::memcmp(line, RESULT, head) != 0) return false;
    const char* p = line + head;
    const char* end = line + length;
    u32 o, fl, s;
    // The three counts must come in this order. The outputs are written only after the whole line
    // has passed, so a refused line leaves the caller's values alone.
    if (!read_count(&p, end, "ok=", &o) || !read_count(&p, end, "failed=", &fl) ||
        !read_count(&p, end, "skipped=", &s) || !rest_well_formed(p, end))
        return false;
    *ok = o;
    *failed = fl;
    *skipped = s;
    return true;
}

void autocompile_feed_output(const char* bytes, size_t length) {
    AutocompileRunFields& f = autocompile_fields();
    for (size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (c == '\r') continue;
        if (c == '\n') {
            finish_line(f);
        } else if (f.line_length < AUTOCOMPILE_LINE_MAX) {
            f.line[f.line_length++] = c;
        } else {
            f.overflow = true;   // the rest of this line is lost
        }
    }
    append_tail(f, bytes, length);
}

void autocompile_end_output(void) {
    AutocompileRunFields& f = autocompile_fields();
    // An unfinished line may be half a result or half a path, so it is counted as dropped and not
    // parsed.
    if (f.line_length > 0 || f.overflow) f.dropped_lines++;
    f.line_length = 0;
    f.overflow = false;
}

void autocompile_reset_run_fields(void) {
    AutocompileRunFields& f = autocompile_fields();
    f.stop = f.output_ended = false;
    f.line_length = 0;
    f.overflow = false;
    f.tail_length = 0;
    f.ok = f.failed = f.skipped = 0;
    f.seen = false;
    f.dropped_lines = f.allocation_failures = f.shard_failures = 0;
    // Until a real exit code is stored, -1 keeps the run from being judged a success.
    autocompile_last_exit.exchange(-1);
}

bool autocompile_parse_result_line(void) {
    AutocompileRunFields& f = autocompile_fields();
    char tail[AUTOCOMPILE_TAIL_SIZE];
    pthread_mutex_lock(&f.lock);
    const u32 n = f.tail_length;
    std::memcpy(tail, f.tail, n);
    pthread_mutex_unlock(&f.lock);
    const size_t head = sizeof RESULT - 1;
    const char* last = nullptr;
    // The n >= head test keeps the end pointer from falling before the buffer when the tail is
    // shorter than the marker. The scan goes on to the end, so the last marker wins.
    for (const char* p = tail; n >= head && p <= tail + n - head; ++p)
        if (std::memcmp(p, RESULT, head) == 0) last = p;
    if (!last) return false;
    const char* end = static_cast<const char*>(std::memchr(last, '\n', (size_t)(tail + n - last)));
    size_t length = (size_t)((end ? end : tail + n) - last);
    if (length > RESULT_LINE_MAX) length = RESULT_LINE_MAX;
    u32 ok, failed, skipped;
    if (!autocompile_parse_result_text(last, length, &ok, &failed, &skipped)) return false;
    pthread_mutex_lock(&f.lock);
    f.ok = ok;
    f.failed = failed;
    f.skipped = skipped;
    pthread_mutex_unlock(&f.lock);
    return true;
}

// Quotes group blanks and are removed, and they can open or close inside a word: a "b c"d gives
// the words a and b cd. Without a closing quote the rest of the command becomes one word. A
// backslash is an ordinary character.
std::vector<std::string> autocompile_split_words(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;   // "" is an empty word
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

void autocompile_queue_push(AutocompileQueue* q, AutocompileItem* item) {
    item->next = nullptr;
    if (q->tail) q->tail->next = item;
    else q->head = item;
    q->tail = item;
}

AutocompileItem* autocompile_queue_pop(AutocompileQueue* q) {
    AutocompileItem* item = q->head;
    if (!item) return nullptr;
    q->head = item->next;
    // The tail must be cleared with the last item, or the next push would link onto an item that
    // has already left the queue.
    if (!q->head) q->tail = nullptr;
    item->next = nullptr;
    return item;
}
