#pragma once
// A snapshot of a URL history in one block of text: a million lines cost
// their bytes and one offset each, not a string object apiece.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

class HistoryLines
{
public:
    void Reserve(std::size_t lines, std::size_t bytes)
    {
        text_.reserve(bytes);
        ends_.reserve(lines);
    }
    void Append(std::string_view line)
    {
        text_.append(line);
        ends_.push_back(text_.size());
    }
    std::size_t Size() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

} // namespace zelto::proxy
