#pragma once

// Names the rows of a table of cases (INSTANTIATE_TEST_SUITE_P) by their
// `name` field.
#include <gtest/gtest.h>

#include <string>

struct RowName
{
    template <class Row> std::string operator()(const testing::TestParamInfo<Row>& row) const
    {
        return row.param.name;
    }
};
