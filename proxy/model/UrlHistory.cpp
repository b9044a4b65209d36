/*
 * Stores history lines in chunks. push appends each line's host and URL bytes to the open chunk's
 * Text and a Record of their offset and lengths to its Records; once the chunk holds ChunkLines
 * records it moves into full_, where it is never written again, so copies can share it. Readers
 * find a line through record(), which picks a full chunk or the open one by index, then slice Text
 * with the record's offset and lengths. DropBefore builds a new history from the surviving lines
 * instead of editing chunks that copies may share.
 */
#include "proxy/model/UrlHistory.h"

#include <algorithm>

namespace zelto::proxy {

namespace {

// Bytes a new chunk makes room for at once: about a hundred a line.
constexpr std::size_t ChunkText = UrlHistory::ChunkLines * 100;

int64_t secondsOf(LocalSeconds when)
{
    // Record::When holds this raw count, and operator[] turns it back through
    // std::chrono::seconds.
    return when.time_since_epoch().count();
}

} // namespace

// An empty or just-filled source has no open chunk, so open_ stays null here too and push creates
// one when it is needed.
UrlHistory::UrlHistory(const UrlHistory &other) : full_(other.full_), size_(other.size_)
{
    // Full chunks never change: they are shared. The last one is copied.
    if (other.open_)
        open_ = std::make_shared<Chunk>(*other.open_);
}

UrlHistory &UrlHistory::operator=(const UrlHistory &other)
{
    // Builds the copy with the sharing copy constructor, then move-assigns it over this history.
    if (this != &other)
        *this = UrlHistory(other);
    return *this;
}

void UrlHistory::push(int64_t when, std::string_view host, std::string_view url)
{
    // The reserve of ChunkLines records and ChunkText bytes keeps most appends to a new chunk from
    // reallocating.
    if (!open_) {
        open_ = std::make_shared<Chunk>();
        open_->Records.reserve(ChunkLines);
        open_->Text.reserve(ChunkText);
    }
    Chunk &chunk = *open_;
    // Host and URL lie back to back in Text, so one offset and two lengths locate both.
    chunk.Records.push_back(
        {when, uint32_t(chunk.Text.size()), uint32_t(host.size()), uint32_t(url.size()), 0});
    chunk.Text.append(host);
    chunk.Text.append(url);
    ++size_;
    // A full chunk gives back its spare Text capacity before it becomes read-only in full_; the
    // next push then starts a fresh chunk.
    if (chunk.Records.size() == ChunkLines) {
        chunk.Text.shrink_to_fit();
        full_.push_back(std::move(open_));
        open_.reset();
    }
}

void UrlHistory::Append(LocalSeconds when, std::string_view host, std::string_view url)
{
    push(secondsOf(when), host, url);
}

void UrlHistory::AppendText(std::string_view line)
{
    push(NoTime, {}, line);
}

const UrlHistory::Record &UrlHistory::record(std::size_t index, const Chunk *&chunk) const
{
    // Example: index 20000 with ChunkLines 16384 gives chunk 1, slot 3616; if full_ has only one
    // chunk, chunk 1 is the open one. The index must be below size_.
    const std::size_t c = index / ChunkLines;
    chunk = c < full_.size() ? full_[c].get() : open_.get();
    return chunk->Records[index % ChunkLines];
}

HistoryEntry UrlHistory::operator[](std::size_t index) const
{
    const Chunk *chunk = nullptr;
    const Record &r = record(index, chunk);
    // The returned views point into this chunk's Text; a full chunk's Text never changes, while
    // the open chunk's Text can grow on a later push.
    const std::string_view text(chunk->Text);
    HistoryEntry entry;
    if (r.When != NoTime)
        entry.When = LocalSeconds(std::chrono::seconds(r.When));
    entry.Host = text.substr(r.Offset, r.HostLength);
    entry.URL = text.substr(std::size_t(r.Offset) + r.HostLength, r.UrlLength);
    return entry;
}

std::size_t UrlHistory::DropBefore(LocalSeconds oldest)
{
    const int64_t limit = secondsOf(oldest);
    std::size_t dropped = 0;
    // Counting first leaves a history with nothing to drop untouched, so its chunks stay shared
    // with any copies.
    for (std::size_t i = 0; i < size_; ++i) {
        const Chunk *chunk = nullptr;
        const Record &r = record(i, chunk);
        dropped += r.When != NoTime && r.When < limit ? 1 : 0;
    }
    if (dropped == 0)
        return 0;
    UrlHistory kept;
    // Survivors, text lines included, are pushed in their old order into a fresh history.
    for (std::size_t i = 0; i < size_; ++i) {
        const Chunk *chunk = nullptr;
        const Record &r = record(i, chunk);
        if (r.When != NoTime && r.When < limit)
            continue;
        const std::string_view text(chunk->Text);
        kept.push(r.When, text.substr(r.Offset, r.HostLength),
                  text.substr(std::size_t(r.Offset) + r.HostLength, r.UrlLength));
    }
    *this = std::move(kept);
    return dropped;
}

std::optional<QDate> UrlHistory::FirstDate() const
{
    std::optional<int64_t> first;
    for (std::size_t i = 0; i < size_; ++i) {
        const Chunk *chunk = nullptr;
        const Record &r = record(i, chunk);
        if (r.When != NoTime && (!first || r.When < *first))
            first = r.When;
    }
    if (!first)
        return std::nullopt;
    return DateOf(LocalSeconds(std::chrono::seconds(*first)));
}

std::optional<QDate> UrlHistory::LastDate() const
{
    std::optional<int64_t> last;
    for (std::size_t i = 0; i < size_; ++i) {
        const Chunk *chunk = nullptr;
        const Record &r = record(i, chunk);
        if (r.When != NoTime && (!last || r.When > *last))
            last = r.When;
    }
    if (!last)
        return std::nullopt;
    return DateOf(LocalSeconds(std::chrono::seconds(*last)));
}

// Counts capacities, not sizes, and counts every full chunk this history points to, including
// chunks that copies share.
std::size_t UrlHistory::Footprint() const
{
    std::size_t bytes = sizeof(*this) + full_.capacity() * sizeof(full_[0]);
    const auto add = [&](const Chunk &chunk) {
        bytes += sizeof(Chunk) + chunk.Records.capacity() * sizeof(Record) + chunk.Text.capacity();
    };
    for (const auto &chunk : full_)
        add(*chunk);
    if (open_)
        add(*open_);
    return bytes;
}

bool operator==(const UrlHistory &a, const UrlHistory &b)
{
    if (a.size() != b.size())
        return false;
    // Compares line by line through operator[], so the result does not depend on whether the two
    // histories share chunks.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const HistoryEntry x = a[i], y = b[i];
        if (x.When != y.When || x.Host != y.Host || x.URL != y.URL)
            return false;
    }
    return true;
}

} // namespace zelto::proxy
