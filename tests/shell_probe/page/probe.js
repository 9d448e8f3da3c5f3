// The probe's page: drives the shell from inside and reports each finding to the probe program,
// which compares what needs the native side (window state, files, hashes).
"use strict";

(async () => {
  const shell = window.shell;
  const post = (message) => window.webkit.messageHandlers.vintrela.postMessage(JSON.stringify(message));
  const report = (name, ok, detail) =>
    shell.invoke("report", { name, ok: !!ok, detail: String(detail === undefined ? "" : detail) });
  const state = () => shell.invoke("native_state");
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const settle = async (promise) => {
    try {
      return { ok: true, value: await promise };
    } catch (e) {
      return { ok: false, error: e };
    }
  };
  const rawOp = (name, args) => settle(post({ kind: "operation", name, args: args || {} }).then((r) => {
    if (r[0] !== "o") throw r.slice(1);
    return JSON.parse(r.slice(1));
  }));
  const base64 = (buffer) => {
    let text = "";
    for (const b of new Uint8Array(buffer)) text += String.fromCharCode(b);
    return btoa(text);
  };

  const label = await shell.invoke("whoami");

  if (label !== "main") {
    // Another window: the program's commands work, the shell's operations are refused.
    const echo = await settle(shell.invoke("echo", { text: "x" }));
    await report("other: commands work", echo.ok && echo.value.text === "x", JSON.stringify(echo));
    for (const op of ["show", "minimize", "close", "startDragging"]) {
      const r = await settle(shell.currentWindow()[op]());
      await report("other: " + op + " refused", !r.ok && typeof r.error === "string", JSON.stringify(r));
    }
    const l = await settle(shell.listen("ping", () => {}));
    await report("other: listen refused", !l.ok, JSON.stringify(l));
    // Our windows show our pages only: leaving for another address is refused.
    const here = location.href;
    location.href = "vintrela://elsewhere/index.html";
    await sleep(300);
    location.href = "data:text/html,<p>away</p>";
    await sleep(300);
    await report("other: navigation away refused", location.href === here, location.href);
    const s = await state();
    await report("other: still hidden", !s.visible && !s.mapped, JSON.stringify(s));
    await shell.invoke("other_done");
    return;
  }

  // Hidden: scripts and timers run; frames are only noted.
  let frames = 0;
  requestAnimationFrame(() => frames++);
  await sleep(300);
  const hidden = await state();
  await report("hidden until shown", !hidden.visible && !hidden.mapped, JSON.stringify(hidden));
  await report("timers run while hidden", true, "frames while hidden: " + frames);
  await report("bridge is frozen", Object.isFrozen(shell) &&
               !Object.getOwnPropertyDescriptor(window, "shell").configurable, "");
  await report("scripts of the origin run", window.otherRan === true, "");
  await report("inline script blocked", window.inlineRan === undefined, String(window.inlineRan));

  // Served bytes and headers: the probe compares them with the files.
  for (const path of ["/", "/index.html", "/probe.js", "/other.js", "/style.css", "/data.bin",
                      "/no/such/page", "/other.js?x=1#y"]) {
    const r = await settle(fetch(path).then(async (response) => ({
      body: base64(await response.arrayBuffer()),
      csp: response.headers.get("Content-Security-Policy"),
      type: response.headers.get("Content-Type"),
    })));
    if (!r.ok) await report("fetch " + path, false, String(r.error));
    else {
      const served = { path, body: r.value.body, type: r.value.type || "" };
      if (r.value.csp !== null) served.csp = r.value.csp;
      await shell.invoke("served", served);
    }
  }

  const elsewhere = await settle(fetch("vintrela://elsewhere/index.html"));
  await report("no answer outside the origin", !elsewhere.ok, JSON.stringify(elsewhere));

  // Program commands: unchecked, unknown ones refused by the shell, never taken for operations.
  const echo = await settle(shell.invoke("echo", { text: "два" }));
  await report("command reaches the handler", echo.ok && echo.value.text === "два", JSON.stringify(echo));
  const unknown = await settle(shell.invoke("no_such_command"));
  await report("unknown command refused", !unknown.ok && unknown.error === "command no_such_command not found",
               JSON.stringify(unknown));
  const lookalike = await settle(shell.invoke("window:hide"));
  await report("command named like an operation", !lookalike.ok &&
               lookalike.error === "command window:hide not found", JSON.stringify(lookalike));
  const failing = await settle(shell.invoke("fail"));
  await report("command rejection is a string", !failing.ok && failing.error === "it failed",
               JSON.stringify(failing));
  const dropped = await settle(shell.invoke("drop"));
  await report("a dropped command is rejected", !dropped.ok &&
               dropped.error === "the call was dropped without an answer", JSON.stringify(dropped));
  const junk = await settle(post(42));
  await report("a message that is no call", junk.ok && junk.value[0] === "e", JSON.stringify(junk));

  // Granted operations.
  const shown = await settle(shell.currentWindow().show());
  await sleep(200);
  const after = await state();
  await report("show", shown.ok && after.visible && after.mapped, JSON.stringify([shown, after]));
  // run.sh gives the display 1280 x 800; without a window manager the work area is all of it.
  await report("inner size and centred", after.width === 480 && after.height === 320 &&
               after.x === 400 && after.y === 240, JSON.stringify(after));
  await report("page size in logical pixels", innerWidth === 480 && innerHeight === 320,
               innerWidth + " x " + innerHeight);

  // Refused operations change nothing.
  const before = await state();
  for (const [op, args] of [["window:maximize"], ["window:unmaximize"],
                            ["window:set_size", { width: 300, height: 200 }],
                            ["window:set_position", { x: 1, y: 1 }], ["window:hide"],
                            ["window:set_focus"], ["window:set_title", { title: "changed" }],
                            ["window:destroy"], ["app:exit", { code: 9 }], ["no:such_op"]]) {
    const r = await rawOp(op, args);
    await report("refused " + op, !r.ok && typeof r.error === "string" && r.error.length > 0,
                 JSON.stringify(r));
  }
  await sleep(300);
  const unchanged = await state();
  await report("refusals changed nothing", JSON.stringify(before) === JSON.stringify(unchanged),
               JSON.stringify([before, unchanged]));
  const query = await rawOp("app:name");
  await report("default set grants queries", query.ok && query.value === "Probe", JSON.stringify(query));

  // Events from another thread reach the listeners.
  const got = [];
  await shell.listen("ping", (e) => got.push(e));
  await shell.invoke("emit_from_thread");
  for (let i = 0; i < 50 && got.length < 3; i++) await sleep(50);
  await report("events from another thread", got.length === 3 && got[0].event === "ping" &&
               got[2].payload.n === 2, JSON.stringify(got));

  // A vetoed close keeps the window.
  const closed = await settle(shell.currentWindow().close());
  await sleep(300);
  const kept = await state();
  await report("vetoed close keeps the window", closed.ok && kept.visible && kept.close_requests === 1,
               JSON.stringify([closed, kept]));

  // Minimise and drag reach GTK.
  const minimized = await settle(shell.currentWindow().minimize());
  await report("minimize", minimized.ok, JSON.stringify(minimized));
  const dragged = await settle(shell.currentWindow().startDragging());
  await report("start dragging without a press is refused", !dragged.ok, JSON.stringify(dragged));
  const grip = document.getElementById("grip").getBoundingClientRect();
  const start = await state();
  await shell.invoke("drag", { x: String(Math.round(grip.left + 5)), y: String(Math.round(grip.top + 5)) });
  let moved = start;
  for (let i = 0; i < 60 && moved.x === start.x; i++) {
    await sleep(100);
    moved = await state();
  }
  await report("a press on a drag region moves the window", moved.x !== start.x || moved.y !== start.y,
               JSON.stringify([start, moved]));

  await shell.invoke("finish");
})().catch((e) => {
  window.shell.invoke("report", { name: "probe page", ok: false, detail: String(e && e.stack || e) })
    .finally(() => window.shell.invoke("finish"));
});
