// Injected into the page before its own scripts: a stand-in for the shell's bridge that answers
// commands as the test says and delivers events on the test's cue, and a log of what the page
// did (commands, window operations, screen changes, policy violations), each with its page time.
// A subscription is answered as the reply named "listen:" followed by its event (by default it
// succeeds). Replies that a later init script leaves in `__stubReplies` take the place of the
// configured ones (the same page opened again with another reply).
export function stubShell(cfg) {
  const log = [];
  const listeners = {};
  const held = {};
  const now = () => performance.now();

  window.__stub = {
    log,
    emit(event, payload) {
      for (const cb of listeners[event] || []) cb({ event, payload });
    },
    // Answers the oldest held call of a command.
    answer(name, outcome) {
      const h = (held[name] || []).shift();
      if (!h) throw new Error("no held call of " + name);
      log.push({ what: "answered", name, t: now() });
      if (outcome && "error" in outcome) h.reject(outcome.error);
      else h.resolve(outcome ? outcome.value : null);
    },
  };

  document.addEventListener(
    "securitypolicyviolation",
    (e) => log.push({ what: "csp", directive: e.violatedDirective, uri: e.blockedURI }),
    true
  );

  new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target;
      if (!el.classList || !el.classList.contains("screen")) continue;
      const had = (r.oldValue || "").split(/\s+/).includes("show");
      if (el.classList.contains("show") && !had) log.push({ what: "screen", name: el.id, t: now() });
    }
  }).observe(document, {
    subtree: true,
    attributes: true,
    attributeFilter: ["class"],
    attributeOldValue: true,
  });

  if (!cfg.shell) return;

  window.shell = {
    invoke(name, args) {
      const screen = [...document.querySelectorAll(".screen.show")].map((e) => e.id).join();
      log.push({ what: "invoke", name, args: JSON.parse(JSON.stringify(args ?? null)), t: now(), screen });
      const reply = (window.__stubReplies || cfg.replies)[name];
      if (reply && reply.hold) {
        return new Promise((resolve, reject) => (held[name] ||= []).push({ resolve, reject }));
      }
      if (reply && "error" in reply) return Promise.reject(reply.error);
      return Promise.resolve(reply && "value" in reply ? reply.value : null);
    },
    listen(event, cb) {
      (listeners[event] ||= []).push(cb);
      log.push({ what: "listen", name: event, t: now() });
      const name = "listen:" + event;
      const reply = (window.__stubReplies || cfg.replies)[name];
      if (reply && reply.hold) {
        return new Promise((resolve, reject) => (held[name] ||= []).push({ resolve, reject }));
      }
      if (reply && "error" in reply) return Promise.reject(reply.error);
      return Promise.resolve(() => {});
    },
    currentWindow() {
      const op = (name) => () => {
        log.push({ what: "window", name, t: now() });
        return Promise.resolve();
      };
      return {
        show: op("show"),
        minimize: op("minimize"),
        close: op("close"),
        startDragging: op("startDragging"),
      };
    },
  };
}
