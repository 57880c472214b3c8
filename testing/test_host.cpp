#include "testing/test_host.h"

namespace testing_support {

const char* test_host::translate(const char* text) {
    translated.emplace_back(text);
    if (null_translations.count(text)) return nullptr;
    const auto found = translations.find(text);
    return found == translations.end() ? text : found->second.c_str();
}

bool test_host::ask(const char* question) {
    questions.emplace_back(question);
    if (while_asking) while_asking(question);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace testing_support
