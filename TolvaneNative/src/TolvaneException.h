// The one exception type of the module. Constructing one records its full text as the
// instance's last error at once, so a failure is reported even where the exception is caught
// and replaced by another, or never thrown:
//
//     throw Tolvane::TolvaneException("Cloud Generation Error", "Failed to seed ...", __FILE__, __LINE__);
//     ... catch (const Tolvane::TolvaneException& e) { e.what(); }   // the title alone
//
// TOLVANE_THROW(title, message) throws one with the source file and line of the throw.
#pragma once

#include <stdexcept>
#include <string>

namespace Tolvane {

class TolvaneException : public std::runtime_error
{
public:
    // Builds "Exception in [<file> @ <line>] <title>: <message>" and stores it as the last error.
    TolvaneException(const std::string& title, const std::string& message, const std::string& file, int line);

    const std::string& getFile() const { return file; }
    int getLine() const { return line; }
    const std::string& getFullText() const { return fullText; }
    const std::string& getTitle() const { return title; }
    const std::string& getMessage() const { return message; }

private:
    std::string file;
    int line;
    std::string fullText;
    std::string title;
    std::string message;
};

}  // namespace Tolvane

#define TOLVANE_THROW(title, message) throw ::Tolvane::TolvaneException((title), (message), __FILE__, __LINE__)
