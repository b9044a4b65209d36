#pragma once
// One user's URL history: for every admitted request, when it came (the
// local clock, to the second), the host and the URL text. A history of a
// million lines costs a fixed record and the texts' bytes per line: lines lie
// in chunks of ChunkLines, and a chunk that is full never changes again, so
// a copy (for a save, for the history view) shares the full chunks and copies
// only the last one. A line of a settings file that does not read as such is
// kept as its text, and written back as it was.

#include "common/core/FileDateTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

// What one line holds.
struct HistoryEntry
{
    std::optional<LocalSeconds> When; // none for a line kept as text
    std::string_view Host;
    std::string_view URL; // for a line kept as text: the whole line
};

class UrlHistory
{
public:
    static constexpr std::size_t ChunkLines = 16384;

    UrlHistory() = default;
    UrlHistory(const UrlHistory &other);
    UrlHistory &operator=(const UrlHistory &other);
    UrlHistory(UrlHistory &&) noexcept = default;
    UrlHistory &operator=(UrlHistory &&) noexcept = default;

    void Append(LocalSeconds when, std::string_view host, std::string_view url);
    void AppendText(std::string_view line);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    HistoryEntry operator[](std::size_t index) const;
    void clear() { *this = UrlHistory(); }

    // Drops the lines dated before `oldest`; lines kept as text stay.
    // Returns how many were dropped.
    std::size_t DropBefore(LocalSeconds oldest);

    // The earliest and the latest date of a line, in whatever order the lines
    // came (histories merged from several machines); none without dated lines.
    std::optional<QDate> FirstDate() const;
    std::optional<QDate> LastDate() const;

    // Bytes held, for measurements.
    std::size_t Footprint() const;

    friend bool operator==(const UrlHistory &a, const UrlHistory &b);

private:
    struct Record
    {
        int64_t When; // local seconds; NoTime for a line kept as text
        uint32_t Offset;
        uint32_t HostLength;
        uint32_t UrlLength;
        uint32_t Spare;
    };
    struct Chunk
    {
        std::vector<Record> Records;
        std::string Text;
    };
    static constexpr int64_t NoTime = INT64_MIN;

    void push(int64_t when, std::string_view host, std::string_view url);
    const Record &record(std::size_t index, const Chunk *&chunk) const;

    std::vector<std::shared_ptr<const Chunk>> full_;
    std::shared_ptr<Chunk> open_;
    std::size_t size_ = 0;
};

} // namespace zelto::proxy
