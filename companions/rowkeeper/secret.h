// Overwrites copies of a key before their memory is given back.
#ifndef MEROVIN_ROWKEEPER_SECRET_H
#define MEROVIN_ROWKEEPER_SECRET_H

#include <string>

namespace rowkeeper {

template <typename Text>
void Wipe(Text& text) noexcept {
    // volatile keeps the compiler from dropping stores to memory about to be freed
    volatile typename Text::value_type* p = &text[0];
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

// Holds a key's bytes for one call and wipes them when the call ends.
class SecretText {
public:
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { Wipe(bytes_); }
    std::string& bytes() { return bytes_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace rowkeeper

#endif
