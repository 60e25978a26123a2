// Overloaded: a visitor built from lambdas, for std::visit.
#pragma once

namespace vorq {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace vorq
