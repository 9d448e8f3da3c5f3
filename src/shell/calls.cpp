// One call from a page, from its message to its answer.
#include "shell/calls.h"

#include "base/text.h"
#include "shell/permissions.h"
#include "shell/protocol.h"

namespace vintrela::shell {

// Answers in order: a gone window, an unparsable message and a non-local page are each rejected
// before anything runs; operations then go through the permission check, and everything else goes
// to the program's command handler.
void answer_call(const CallScope& scope, const CallingWindow& window, std::string_view message,
                 const Invoke::Responder& respond) {
    if (window.gone) return respond(Invoke::Answer(std::unexpect, "the window is gone"));
    auto call = parse_call(message);
    if (!call) return respond(Invoke::Answer(std::unexpect, call.error()));
    // Calls count only from our own pages, whatever they ask for.
    if (!window.local_page)
        return respond(Invoke::Answer(
            std::unexpect, fill("{} is not allowed: the calling page is not a local page",
                                {sanitize_utf8(call->name)})));

    if (call->kind == Call::Kind::operation) {
        const Caller caller{window.ref.label, true};
        if (auto refused = check_operation(scope.context.granted, call->name, caller))
            return respond(Invoke::Answer(std::unexpect, *refused));
        return respond(run_operation(OperationCall{call->name, call->args_json, window.ref.label,
                                                   *window.hooks, scope.context.config, scope.app,
                                                   scope.exit}));
    }

    // The Invoke carries `respond`, so a command may answer after this returns.
    Invoke invoke(call->name, call->args_json, scope.app, &scope.parts.state, window.ref, respond);
    bool taken = false;
    try {
        // An empty handler counts as not taking the call.
        taken = scope.parts.commands && scope.parts.commands(invoke);
    } catch (...) {
        // An answer given before the throw stands, so the page still gets exactly one.
        if (!invoke.answered())
            invoke.reject(fill("command {} failed", {sanitize_utf8(call->name)}));
        return;
    }
    // A handler that answered but returned false keeps its answer.
    if (!taken && !invoke.answered()) invoke.reject(unknown_command_text(call->name));
}

}  // namespace vintrela::shell
