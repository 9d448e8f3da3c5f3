// The setup window's page: asks the back end for the start-up facts, fills the screens, runs
// an install or an uninstall through the shell's bridge and animates its progress. Without the
// bridge (the page opened in an ordinary browser) it answers its own commands with sample data.
"use strict";

(() => {
  // The bar never crosses its whole width faster than this, however quick the work is.
  const MIN_MS = 1800;
  // A frame after a pause without frames (a minimised window) counts at most this long.
  const MAX_STEP_MS = 1000;

  const bridge = window.shell;
  const demo = !bridge;
  const demoListeners = {};
  const q = new URLSearchParams(location.search);

  const $ = (id) => document.getElementById(id);
  const root = document.documentElement;
  const app = $("app");

  let info = null;
  let mode = "install";
  let stage = "welcome";
  let target = 0;
  let shown = 0;
  let result = null;
  let last = 0;
  let workDir = "";
  // The text of a failed event subscription: without its events a run would never end.
  let unheard = null;
  // Commands sent and not answered yet: a second click does not send them again.
  const pending = new Set();

  // ---- the bridge ----------------------------------------------------------------------------

  function call(cmd, args) {
    if (demo) return demoCall(cmd, args || {});
    try {
      return Promise.resolve(bridge.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function listen(event, callback) {
    if (demo) {
      demoListeners[event] = callback;
      return Promise.resolve();
    }
    try {
      return Promise.resolve(bridge.listen(event, callback));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function win() {
    return demo ? null : bridge.currentWindow();
  }

  // Window operations answer with promises that the page does not need.
  function windowOp(name) {
    const w = win();
    if (!w) return;
    try {
      Promise.resolve(w[name]()).catch(() => {});
    } catch {
      // Nothing to do about a window that cannot be shown or minimised.
    }
  }

  // Sends a command unless the same command is still waiting for its answer; gives null then.
  // `keep` leaves it marked after a success: the page is ending and must not send it again.
  function callOnce(cmd, args, keep) {
    if (pending.has(cmd)) return null;
    pending.add(cmd);
    return call(cmd, args).then(
      (reply) => {
        if (!keep) pending.delete(cmd);
        return reply;
      },
      (e) => {
        pending.delete(cmd);
        throw e;
      }
    );
  }

  function quit() {
    if (demo) {
      location.reload();
      return;
    }
    const sent = callOnce("quit");
    if (sent) sent.catch(() => {});
  }

  // A rejection carries the back end's text; an Error from the bridge itself its message.
  function asText(value) {
    if (value instanceof Error) return value.message;
    return String(value);
  }

  const busy = () => app.classList.contains("busy");

  // ---- screens and texts ---------------------------------------------------------------------

  function primaryOf(id) {
    const screen = $("s-" + id);
    const button = screen && screen.querySelector(".btn.primary");
    return button && !button.hidden ? button : null;
  }

  function show(id) {
    stage = id;
    for (const screen of document.querySelectorAll(".screen")) {
      screen.classList.toggle("show", screen.id === "s-" + id);
    }
    const button = primaryOf(id);
    if (button) setTimeout(() => button.focus({ preventScroll: true }), 60);
  }

  function texts() {
    root.lang = LANG;
    for (const el of document.querySelectorAll("[data-t]")) {
      let key = el.dataset.t;
      if (key === "bar") key = mode === "install" ? "bar_install" : "bar_uninstall";
      el.textContent = t(key);
    }
  }

  // Compares two version texts part by part (cut at ".", "-" and "+"), each part by the number
  // its leading digits make; gives -1, 0 or 1.
  function cmp(a, b) {
    const parts = (v) =>
      String(v)
        .split(/[.+-]/)
        .map((part) => {
          const m = /^\s*(\d+)/.exec(part);
          return m ? Number(m[1]) : 0;
        });
    const x = parts(a);
    const y = parts(b);
    for (let i = 0; i < Math.max(x.length, y.length); i++) {
      const d = (x[i] || 0) - (y[i] || 0);
      if (d !== 0) return d < 0 ? -1 : 1;
    }
    return 0;
  }

  function welcome() {
    const chip = t("version", { v: info.version });
    $("ver").textContent = chip;
    $("ver-u").textContent = chip;

    let key = "install";
    const notes = [];
    const installed = info.installed;
    if (installed !== null && installed !== undefined) {
      if (installed === "") {
        key = "reinstall";
      } else {
        const c = cmp(installed, info.version);
        if (c > 0) {
          key = "anyway";
          notes.push(t("st_newer", { v: installed }));
        } else if (c === 0) {
          key = "reinstall";
          notes.push(t("st_same"));
        } else {
          key = "update";
          notes.push(t("st_update", { v: installed, n: info.version }));
        }
      }
    }
    if (info.running === true) notes.push(t("st_running"));
    if (info.hasPayload === false) notes.push(t("st_test"));

    $("go").textContent = t(key);
    const note = $("note");
    note.textContent = notes.join("\n");
    note.hidden = notes.length === 0;

    const dir = typeof info.dir === "string" ? info.dir : "";
    $("path").textContent = dir;
    $("path").title = dir;
    $("desktop").checked = info.desktop === true;
    $("purge").checked = info.purge === true;

    const size = Number(info.size);
    $("need").textContent =
      size > 0 ? t("need", { mb: Math.max(1, Math.round(size / 1048576)) }) : "";
  }

  // The release notes, set as plain text: they come from outside the page.
  function news() {
    const list = Array.isArray(info.changelog) ? info.changelog : [];
    $("news").hidden = !(mode === "install" && list.length > 0);
    const box = $("news-list");
    box.replaceChildren();
    for (const release of list) {
      const section = document.createElement("section");
      section.className = "rel";
      const version = document.createElement("div");
      version.className = "rel-ver";
      version.textContent = release && release.version != null ? String(release.version) : "";
      const ul = document.createElement("ul");
      const items = release && Array.isArray(release.items) ? release.items : [];
      for (const item of items) {
        const li = document.createElement("li");
        li.textContent = String(item);
        ul.append(li);
      }
      section.append(version, ul);
      box.append(section);
    }
  }

  // The glow follows the bar during an install and rests elsewhere.
  function paint() {
    const p = mode === "install" && stage !== "welcome" ? shown.toFixed(3) : "0";
    app.style.setProperty("--p", p);
  }

  // ---- a run ---------------------------------------------------------------------------------

  function begin() {
    target = 0;
    shown = 0;
    result = null;
    app.classList.add("busy");
    $("kicker").textContent = t(mode === "install" ? "k_install" : "k_uninstall");
    $("phase").textContent = "";
    $("file").textContent = "";
    show("work");
    last = performance.now();
    requestAnimationFrame(tick);
  }

  // A start while a run is in progress (Space on a still-focused start button) would only be
  // refused by the back end and put that refusal over the running work; it is ignored.
  function startInstall() {
    if (busy()) return;
    begin();
    call("start_install", { dir: $("path").textContent, desktop: $("desktop").checked }).catch(
      (e) => {
        result = { ok: false, msg: asText(e) };
      }
    );
  }

  function startUninstall() {
    if (busy()) return;
    begin();
    call("start_uninstall", { purge: $("purge").checked }).catch((e) => {
      result = { ok: false, msg: asText(e) };
    });
  }

  function tick(now) {
    // A first frame stamped a little before `begin` read the clock must not move the bar back.
    const dt = Math.max(0, Math.min(MAX_STEP_MS, now - last));
    last = now;
    shown = Math.min(target, shown + dt / MIN_MS);
    $("pct").textContent = String(Math.floor(shown * 100));
    $("track").style.width = shown * 100 + "%";
    paint();
    if (result && result.ok !== true) {
      fail(result.msg);
      return;
    }
    if (result && result.ok === true && shown >= 1) {
      done();
      return;
    }
    requestAnimationFrame(tick);
  }

  function done() {
    app.classList.remove("busy");
    if (mode === "install") {
      $("done-title").textContent = t("done");
      $("done-text").textContent = t($("desktop").checked ? "done_text_desk" : "done_text");
      $("launch").hidden = false;
      show("done");
      if (info.passive) {
        setTimeout(async () => {
          if (info.relaunch) {
            try {
              await call("launch", { dir: workDir });
            } catch {
              // An unattended run ends all the same.
            }
          }
          quit();
        }, 1400);
      }
    } else {
      $("done-title").textContent = t("un_done");
      $("done-text").textContent = t("un_done_text");
      $("launch").hidden = true;
      show("done");
      if (info.passive) setTimeout(quit, 1600);
    }
  }

  function fail(msg) {
    app.classList.remove("busy");
    $("err").textContent = msg === undefined || msg === null ? "" : String(msg);
    show("error");
    paint();
  }

  function onProgress(event) {
    const p = (event && event.payload) || {};
    const frac = Number.isFinite(p.frac) ? p.frac : 0;
    target = Math.max(target, Math.min(1, frac));
    if (typeof p.phase === "string") {
      const line = t("ph_" + p.phase);
      const phase = $("phase");
      if (phase.textContent !== line) phase.textContent = line;
    }
    if (typeof p.file === "string" && p.file !== "") {
      const cut = Math.max(p.file.lastIndexOf("\\"), p.file.lastIndexOf("/"));
      $("file").textContent = p.file.slice(cut + 1);
    }
  }

  // A subscription that fails ends on the error screen with its text: at start-up in place of
  // the first screen, during a run through the next frame, elsewhere at once.
  function subscribe(event, callback) {
    listen(event, callback).catch((e) => {
      if (unheard !== null) return;
      unheard = asText(e);
      if (!app.classList.contains("ready")) return;
      if (!busy()) fail(unheard);
      else if (!result) result = { ok: false, msg: unheard };
    });
  }

  // The screens change in the next frame; here only the outcome is noted.
  function onResult(event) {
    const payload = event && event.payload;
    result = payload && typeof payload === "object" ? payload : { ok: false };
    if (result.ok === true) {
      workDir = typeof result.dir === "string" ? result.dir : "";
      target = 1;
    }
  }

  // ---- buttons and keys ----------------------------------------------------------------------

  function quitUnlessBusy() {
    if (!busy()) quit();
  }

  function attach() {
    $("go").addEventListener("click", startInstall);
    $("go-un").addEventListener("click", startUninstall);

    $("opts-toggle").addEventListener("click", () => {
      const open = $("opts").classList.toggle("open");
      $("opts-toggle").setAttribute("aria-expanded", open ? "true" : "false");
    });

    $("change").addEventListener("click", async () => {
      const path = $("path");
      const picking = callOnce("pick_dir", { current: path.textContent });
      if (!picking) return;
      let dir;
      try {
        dir = await picking;
      } catch {
        return;
      }
      if (typeof dir === "string" && dir !== "") {
        path.textContent = dir;
        path.title = dir;
      }
    });

    $("retry").addEventListener("click", () => {
      if (!info || unheard !== null) {
        // Start-up never got its facts or its events: starting again is the only way forward.
        location.reload();
        return;
      }
      show(mode === "install" ? "welcome" : "confirm");
      paint();
    });

    // After a launch the page is ending: the product is never started twice.
    $("launch").addEventListener("click", () => {
      const launching = callOnce("launch", { dir: workDir }, true);
      if (!launching) return;
      launching.then(
        () => quit(),
        (e) => fail(asText(e))
      );
    });

    for (const id of ["cancel", "done-close", "err-close", "btn-close"]) {
      $(id).addEventListener("click", quitUnlessBusy);
    }
    $("btn-min").addEventListener("click", () => windowOp("minimize"));
    $("btn-theme").addEventListener("click", () => {
      root.dataset.theme = root.dataset.theme === "light" ? "dark" : "light";
    });

    // Keys are never cancelled: Enter and Space on a focused button work as usual.
    document.addEventListener("keydown", (e) => {
      if (busy()) return;
      if (e.key === "Escape") {
        quit();
      } else if (e.key === "Enter") {
        const focused = document.activeElement;
        if (focused && focused.tagName === "BUTTON") return;
        const button = primaryOf(stage);
        if (button) button.click();
      }
    });

    // A pointer click on a screen that is still moving in is dropped: the second click of a
    // double click on one screen's button would land on the next screen's button. Keys and
    // the page's own clicks carry no click count and pass.
    document.addEventListener(
      "click",
      (e) => {
        if (e.detail === 0 || !(e.target instanceof Element)) return;
        const screen = e.target.closest(".screen");
        if (screen && screen.getAnimations().some((a) => a.playState === "running")) {
          e.preventDefault();
          e.stopImmediatePropagation();
        }
      },
      true
    );

    document.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  // ---- start-up ------------------------------------------------------------------------------

  async function start() {
    const theme = q.get("theme");
    root.dataset.theme =
      theme === "light" || theme === "dark"
        ? theme
        : matchMedia("(prefers-color-scheme: light)").matches
          ? "light"
          : "dark";

    subscribe("progress", onProgress);
    subscribe("result", onResult);
    attach();

    let refused = null;
    try {
      info = await call("info");
      if (!info || typeof info !== "object") throw new Error("");
    } catch (e) {
      info = null;
      refused = asText(e);
    }

    if (info) {
      mode = info.mode;
      LANG = Object.prototype.hasOwnProperty.call(I18N, info.lang) ? info.lang : "en";
      app.className = "mode-" + mode;
      texts();
      welcome();
      news();
      paint();
    } else {
      texts();
    }

    await document.fonts.ready;

    // A timer, not a frame: the window is still hidden and may get no frames.
    setTimeout(() => {
      app.classList.add("ready");
      windowOp("show");
      if (!info) fail(refused);
      else if (unheard !== null) fail(unheard);
      else if (info.passive && mode === "install") startInstall();
      else if (info.passive) startUninstall();
      else show(mode === "install" ? "welcome" : "confirm");
    }, 30);
  }

  // ---- demo mode -----------------------------------------------------------------------------

  const DEMO_DIR = "C:\\Program Files\\Vintrela";

  function sampleInfo() {
    return {
      mode: q.get("mode") || "install",
      version: "0.6.44",
      installed: q.has("installed") ? q.get("installed") : null,
      dir: DEMO_DIR,
      size: 38500000,
      hasPayload: true,
      running: q.has("running"),
      lang: q.get("lang") || "ru",
      passive: q.has("passive"),
      relaunch: false,
      desktop: true,
      purge: false,
      changelog: [
        {
          version: "0.6.44",
          items: [
            "Откат твиков теперь работает и после обновления Windows.",
            "Журнал изменений открывается быстрее и занимает меньше места.",
            "Исправлено зависание при проверке служб телеметрии.",
          ],
        },
        {
          version: "0.6.42",
          items: [
            "Добавлено отключение рекламы в меню «Пуск».",
            "Сохранения реестра создаются перед каждым изменением.",
            "Уточнены описания твиков для проводника.",
          ],
        },
      ],
    };
  }

  function demoEmit(event, payload) {
    const callback = demoListeners[event];
    if (callback) callback({ event, payload });
  }

  function simulate(install) {
    const phases = install ? ["unpack", "files", "links", "registry"] : ["remove", "registry"];
    const failing = q.has("fail");
    let p = 0;
    const timer = setInterval(() => {
      p = Math.min(1, p + 0.035);
      const phase = phases[Math.min(phases.length - 1, Math.floor(p * phases.length))];
      const file =
        phase === "files" ? "tweaks\\privacy\\telemetry-" + Math.round(p * 90) + ".reg" : "";
      demoEmit("progress", { file, frac: p, phase });
      if (p >= 1 || (failing && p > 0.6)) {
        clearInterval(timer);
        demoEmit(
          "result",
          failing
            ? {
                msg: "Не удалось записать Vintrela.exe: Отказано в доступе. (os error 5)",
                ok: false,
              }
            : { dir: DEMO_DIR, ok: true }
        );
      }
    }, 45);
  }

  function demoCall(cmd) {
    switch (cmd) {
      case "info":
        return Promise.resolve(sampleInfo());
      case "pick_dir":
        return Promise.resolve("D:\\Apps\\Vintrela");
      case "start_install":
      case "start_uninstall":
        simulate(cmd === "start_install");
        return Promise.resolve(null);
      default:
        return Promise.resolve(null);
    }
  }

  start();
})();
