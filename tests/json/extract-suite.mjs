// Writes every parsing case of the json-test-suite package as one file (UTF-8 bytes) so the
// C++ test can read them. Usage: node extract-suite.mjs <package-dir> <out-dir>
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [pkg, out] = process.argv.slice(2);
const suite = await import(pathToFileURL(join(pkg, "index.js")).href);
mkdirSync(out, { recursive: true });
for (const t of suite.parsing) writeFileSync(join(out, t.name), Buffer.from(t.input, "utf8"));
