// Category paths written as lists of names in the app tests, and back.
#pragma once

#include <string>
#include <vector>

#include "voices/quelorcategory.h"

namespace apptest {

using Path = std::vector<std::string>;

inline VCategory MakeCategory(const Path& path)
{
    VCategory c;
    for (const std::string& name : path) c.AddSubCategoryBottom(name.c_str());
    return c;
}

inline Path PathOf(const VCategory& c)
{
    Path p;
    for (VString* s = c.path.head; s; s = s->next) p.emplace_back(s->szName);
    return p;
}

}  // namespace apptest
