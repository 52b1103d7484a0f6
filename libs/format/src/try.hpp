// The one propagation helper: binds the value of a tl::expected or returns its error.
#pragma once

#ifndef VELMORA_TRY
#define VELMORA_TRY(var, expr)                                   \
    auto var##_result_ = (expr);                                 \
    if (!var##_result_)                                          \
        return tl::unexpected(std::move(var##_result_.error())); \
    auto var = std::move(*var##_result_)
#endif
