// Test names of snippet tables: the case's name with every character that
// is not a letter or digit made '_'.
#pragma once

#include <cctype>
#include <string>

struct SnippetName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};
