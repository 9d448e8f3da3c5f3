// The text tables and their lookup, run as the page runs them (a classic script in one global
// scope), without a browser.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import vm from "node:vm";
import { UI } from "./harness.mjs";

const SOURCE = fs.readFileSync(path.join(UI, "i18n.js"), "utf8");

function load() {
  const context = vm.createContext({});
  vm.runInContext(SOURCE, context);
  const get = (expr) => vm.runInContext(expr, context);
  return { get, set: (code) => vm.runInContext(code, context) };
}

const LANGS = ["ru", "uk", "be", "en", "de", "es", "pt"];
const KEYS = [
  "bar_install", "bar_uninstall", "version", "lead", "install", "update", "reinstall", "anyway",
  "st_update", "st_same", "st_newer", "st_running", "st_test", "options", "folder", "change",
  "desktop", "need", "k_install", "k_uninstall", "ph_unpack", "ph_files", "ph_links",
  "ph_registry", "ph_remove", "ph_data", "done", "done_text", "done_text_desk", "launch", "close",
  "fail", "retry", "un_q", "un_text", "purge", "purge_hint", "remove", "cancel", "un_done",
  "un_done_text", "whats_new",
];

describe("text tables", () => {
  const { get } = load();
  const I18N = get("I18N");

  test("seven tables in order, each with the same 42 keys in the same order", () => {
    assert.deepEqual(Object.keys(I18N), LANGS);
    for (const lang of LANGS) assert.deepEqual(Object.keys(I18N[lang]), KEYS, lang);
  });

  test("no text is empty, none holds markup, every placeholder is one of {v} {n} {mb}", () => {
    const used = { version: ["{v}"], st_update: ["{v}", "{n}"], st_newer: ["{v}"], need: ["{mb}"] };
    for (const lang of LANGS) {
      for (const key of KEYS) {
        const text = I18N[lang][key];
        assert.equal(typeof text, "string");
        assert.notEqual(text.trim(), "", `${lang}.${key}`);
        assert.doesNotMatch(text, /[<>]/, `${lang}.${key}`);
        assert.deepEqual(text.match(/\{\w+\}/g) || [], used[key] || [], `${lang}.${key}`);
      }
    }
  });

  test("the product name stays as it is, and the title-bar texts follow it with a middle dot", () => {
    for (const lang of LANGS) {
      for (const key of ["st_running", "launch", "un_q", "un_done"]) {
        assert.match(I18N[lang][key], /Vintrela/, `${lang}.${key}`);
      }
      assert.match(I18N[lang].bar_install, /^· /);
      assert.match(I18N[lang].bar_uninstall, /^· /);
    }
  });

  test("the tables cannot be changed by the page", () => {
    assert.ok(Object.isFrozen(I18N));
    for (const lang of LANGS) assert.ok(Object.isFrozen(I18N[lang]));
  });
});

describe("lookup t", () => {
  test("answers in Russian until start-up assigns the language", () => {
    const { get } = load();
    assert.equal(get("LANG"), "ru");
    assert.equal(get('t("install")'), "Установить");
  });

  test("placeholders", () => {
    const { get, set } = load();
    const cases = [
      ["ru", 'need", { mb: 30 }', "Займёт 30 МБ"],
      [
        "en",
        'st_update", { v: "0.6.40", n: "0.6.54" }',
        "Version 0.6.40 is installed — it will be updated to 0.6.54. The log and backups stay.",
      ],
      ["ru", 'st_same", { v: "1" }', "Эта версия уже установлена — можно переустановить."],
      ["de", 'version", { v: "0.6.54" }', "Version 0.6.54"],
      // A name that the text does not hold leaves its braces alone, and the other names work.
      ["en", 'version", { x: 1, v: 2 }', "version 2"],
      ["en", 'version", {}', "version {v}"],
      ["en", 'version"', "version {v}"],
    ];
    for (const [lang, args, want] of cases) {
      set(`LANG = "${lang}"`);
      assert.equal(get(`t("${args})`), want, args);
    }
  });

  test("fallbacks: the current language, English, Russian, the key itself", () => {
    // The lookup against small tables, so that each step of the chain can be missing.
    const { get } = load();
    const source = get("t.toString()");
    const fixture = {
      ru: { a: "ru-a", b: "ru-b", c: "ru-c", e: "" },
      en: { a: "en-a", b: "en-b", c: "", x: "{v}+{v}" },
      uk: { a: "uk-a", b: "" },
    };
    const context = vm.createContext({});
    vm.runInContext(`const I18N = ${JSON.stringify(fixture)}; var LANG = "uk"; ${source}`, context);
    const t = (expr) => vm.runInContext(expr, context);
    const cases = [
      ["uk", "a", "uk-a"],
      ["uk", "b", "en-b"], // empty in the current table
      ["uk", "c", "ru-c"], // empty in English too
      ["uk", "e", "e"], // empty everywhere
      ["uk", "ph_foo", "ph_foo"], // in no table
      ["fr", "a", "en-a"], // a language without a table
      ["toString", "a", "en-a"], // a name that is no table, only an inherited property
      ["uk", "constructor", "constructor"],
    ];
    for (const [lang, key, want] of cases) {
      vm.runInContext(`LANG = ${JSON.stringify(lang)}`, context);
      assert.equal(t(`t(${JSON.stringify(key)})`), want, `${lang} ${key}`);
    }
    vm.runInContext('LANG = "en"', context);
    assert.equal(t('t("x", { v: 7 })'), "7+7", "every occurrence is filled");
  });
});
