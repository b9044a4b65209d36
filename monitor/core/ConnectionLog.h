#pragma once
// A port's connection log: one line per accepted attempt, oldest first,
// "date;time;address;port;". A flood leaves millions of short lines, so they
// are kept packed: their bytes side by side in blocks of about a megabyte,
// and where each begins, instead of one string object per line.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::monitor {

class ConnectionLog
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const ConnectionLog *log, std::size_t index) : log_(log), index_(index) {}
        std::string_view operator*() const { return (*log_)[index_]; }
        const_iterator &operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++index_;
            return was;
        }
        const_iterator &operator--()
        {
            --index_;
            return *this;
        }
        const_iterator &operator+=(difference_type n)
        {
            index_ = std::size_t(difference_type(index_) + n);
            return *this;
        }
        const_iterator operator+(difference_type n) const { return const_iterator(*this) += n; }
        difference_type operator-(const const_iterator &other) const
        {
            return difference_type(index_) - difference_type(other.index_);
        }
        std::string_view operator[](difference_type n) const { return *(*this + n); }
        bool operator==(const const_iterator &other) const { return index_ == other.index_; }
        auto operator<=>(const const_iterator &other) const { return index_ <=> other.index_; }

    private:
        const ConnectionLog *log_ = nullptr;
        std::size_t index_ = 0;
    };

    ConnectionLog() = default;
    ConnectionLog(std::initializer_list<std::string_view> lines);

    void push_back(std::string_view line);
    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::string_view operator[](std::size_t index) const;
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    void clear();

    // Keeps the lines for which `keep(line)` is true, in their order.
    template <typename Keep> void KeepIf(Keep keep)
    {
        ConnectionLog kept;
        for (std::string_view line : *this)
            if (keep(line))
                kept.push_back(line);
        *this = std::move(kept);
    }
    // Keeps the last `count` lines.
    void KeepLast(std::size_t count);

    // Bytes held, for measurements.
    std::size_t Footprint() const;

    friend bool operator==(const ConnectionLog &a, const ConnectionLog &b);

private:
    // Each line lies whole in one block; a line longer than a block gets a
    // block of its own. Lines begin at starts_ (offsets into the blocks as if
    // they stood end to end) and end where the next begins, or at the end of
    // the last block.
    std::vector<std::string> blocks_;
    std::vector<uint64_t> blockStarts_;
    std::vector<uint64_t> starts_;
    uint64_t total_ = 0;
};

} // namespace zelto::monitor
