#pragma once
// The kaizen summary: completed orders count as implemented kaizens,
// pending ones as pending kaizens.

#include <cstdint>
#include <type_traits>

#include "models/record.hpp"

namespace models {

struct Kaizen {
    int64_t TotalKaizens = 0;
    int64_t ImplementedKaizens = 0;
    int64_t PendingKaizens = 0;
};

constexpr auto Describe(std::type_identity<Kaizen>) {
    return Record<Kaizen>("Kaizen", "", Sent("totalKaizens", &Kaizen::TotalKaizens),
                          Sent("implementedKaizens", &Kaizen::ImplementedKaizens),
                          Sent("pendingKaizens", &Kaizen::PendingKaizens));
}

}  // namespace models
