#pragma once
// Why the domain declined a change: a value that the repositories return and
// each route turns into its answer through its own table
// (controllers/refusal_answers.hpp), so the answers a route gives are read
// in one place and a change of one is one line there.

#include <string>

namespace models {

enum class Refusal {
    None,
    OrderNotFound,      // no order has the id
    NotAssigned,        // the caller is not one of the order's executors
    ChecklistEmpty,     // a completion of an order without checklist items
    OrderInProgress,    // the executors of an order in progress stay as they are
    UnknownMember,      // a listed member does not exist
    UnknownMembers,     // several listed members do not exist
    MemberOnJob,        // a listed member is on another job
    EquipmentNotFound,  // no equipment has the id
    CodeInUse,          // another piece of equipment has the code
    ParentNotFound,     // the named parent does not exist
    ParentCycle,        // the parent is the equipment itself or inside it
    ScheduleNotFound,   // no preventive schedule has the id
    EquipmentInactive,  // the named equipment is marked inactive
    NotInProgress,      // only an order in progress can be put on hold
    OnHold,             // the order is on hold already (hold), or must be resumed first (take)
    NotOnHold,          // a resume of an order that is not on hold
    TooManyPhotos,      // the order has as many photos as it may keep
    PhotoNotFound,      // no photo of the order has the id
    NotPhotoAdder,      // only who added a photo (or an Admin) gives it its thumbnail
    ThumbnailSet,       // the photo has another thumbnail already
};

// A refusal and what it is about (a member's id or name, a list of ids),
// for the answer's message or the log.
struct Refused {
    Refusal reason = Refusal::None;
    std::string subject;

    Refused() = default;
    Refused(Refusal r, std::string about = {})
        : reason(r), subject(std::move(about)) {}  // NOLINT: a refusal is a Refused
    bool operator==(Refusal r) const { return reason == r; }
};

}  // namespace models
