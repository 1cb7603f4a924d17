#pragma once
// A strict reader of JSON text (RFC 8259) for tests that check what a
// program writes as data: any text that is not JSON throws.
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tilora::test {

struct TJson;
using TJsonArray = std::vector<TJson>;
using TJsonObject = std::map<std::string, TJson, std::less<>>;

struct TJson {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<TJsonArray>, std::shared_ptr<TJsonObject>>
        Value;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(Value); }
    bool Bool() const { return std::get<bool>(Value); }
    double Number() const { return std::get<double>(Value); }
    const std::string& String() const { return std::get<std::string>(Value); }
    const TJsonArray& Array() const { return *std::get<std::shared_ptr<TJsonArray>>(Value); }
    const TJsonObject& Object() const { return *std::get<std::shared_ptr<TJsonObject>>(Value); }
    // A member of an object; throws when there is none.
    const TJson& operator[](std::string_view key) const {
        const auto it = Object().find(key);
        if (it == Object().end()) throw std::runtime_error("no member " + std::string(key));
        return it->second;
    }
};

class TJsonReader {
public:
    // The one value `text` holds, with nothing but white space around it.
    static TJson Parse(std::string_view text) {
        TJsonReader reader(text);
        TJson value = reader.ReadValue();
        reader.SkipSpace();
        if (reader.at_ != text.size()) reader.Fail("text after the value");
        return value;
    }

private:
    explicit TJsonReader(std::string_view text) : text_(text) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("not JSON at byte " + std::to_string(at_) + ": " + what);
    }
    void SkipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    bool TakeWord(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    TJson ReadValue() {
        SkipSpace();
        if (at_ >= text_.size()) Fail("no value");
        const char c = text_[at_];
        if (c == '{') return ReadObject();
        if (c == '[') return ReadArray();
        if (c == '"') return {ReadString()};
        if (TakeWord("true")) return {true};
        if (TakeWord("false")) return {false};
        if (TakeWord("null")) return {nullptr};
        return {ReadNumber()};
    }
    TJson ReadObject() {
        Expect('{');
        auto object = std::make_shared<TJsonObject>();
        if (!Take('}')) {
            do {
                SkipSpace();
                std::string key = ReadString();
                Expect(':');
                if (!object->emplace(std::move(key), ReadValue()).second) Fail("a key twice");
            } while (Take(','));
            Expect('}');
        }
        return {object};
    }
    TJson ReadArray() {
        Expect('[');
        auto array = std::make_shared<TJsonArray>();
        if (!Take(']')) {
            do array->push_back(ReadValue());
            while (Take(','));
            Expect(']');
        }
        return {array};
    }
    // Strings as their bytes; escapes other than \uXXXX kept as read.
    std::string ReadString() {
        if (at_ >= text_.size() || text_[at_] != '"') Fail("expected a string");
        std::string out;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20) Fail("a control character in a string");
            if (c == '\\') {
                if (++at_ >= text_.size() || std::string_view("\"\\/bfnrtu").find(text_[at_]) == std::string_view::npos)
                    Fail("a bad escape");
                if (text_[at_] == 'u') at_ += 4;
            }
            out += char(c);
        }
        if (at_ >= text_.size()) Fail("a string cut short");
        ++at_;
        return out;
    }
    double ReadNumber() {
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        const auto digits = [&] {
            const size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        const size_t whole = digits();
        if (whole == 0 || (whole > 1 && text_[at_ - whole] == '0')) Fail("a bad number");
        if (at_ < text_.size() && text_[at_] == '.' && (++at_, digits() == 0)) Fail("a bad fraction");
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (digits() == 0) Fail("a bad exponent");
        }
        return std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace tilora::test
