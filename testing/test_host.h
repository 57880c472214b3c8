// A host for tests: records what the module tells it and answers from a script.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugins/cdroms/interfaces.h"

namespace testing_support {

class test_host : public cdroms::host {
public:
    // English text -> what translate() returns instead; anything else comes back unchanged.
    std::map<std::string, std::string> translations;
    // English texts translate() answers null for: a host's fault the module must survive.
    std::set<std::string> null_translations;
    // Answers for ask(), taken from the front; when they run out the user gives up.
    std::deque<bool> answers;
    // Runs inside ask(), before the answer is given: the user acting while the question shows.
    std::function<void(const std::string& question)> while_asking;

    std::vector<std::string> log_lines;
    std::vector<std::string> questions;
    std::vector<std::string> translated;

    void log(const char* text) override { log_lines.emplace_back(text); }
    void host_reserved_1() override {}
    void host_reserved_2() override {}
    const char* translate(const char* text) override;
    bool ask(const char* question) override;
};

}  // namespace testing_support
