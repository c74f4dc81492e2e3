// Imports one of the console's modules by path. The console's files carry no
// package.json (its folder is served as it is), so Node would read them as
// CommonJS; a data URL makes them modules. Pure modules import nothing.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const jsFolder = path.resolve(here, "../../../resources/console/js");

export async function loadConsoleModule(name) {
  const text = readFileSync(path.join(jsFolder, name), "utf8");
  return import("data:text/javascript;base64," + Buffer.from(text).toString("base64"));
}
