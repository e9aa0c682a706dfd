// Parses PowerShell scripts with the PowerShell grammar (WebAssembly, run by
// node) and fails on any syntax error, naming its line and column. PowerShell
// itself cannot run on the build machines, so this is how the generated
// completion script is checked.
//
//   node check.mjs FILE...   exit status 0 when every file parses cleanly,
//                            1 after listing the errors, 2 on bad usage
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { setFlagsFromString } from "node:v8";

// The grammar is a large WebAssembly module: optimising it in the background
// costs a core for a minute and holds up the exit, while the baseline
// compiler parses a script in a fraction of a second.
setFlagsFromString("--liftoff-only");
const { Language, Parser } = await import("web-tree-sitter");

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error("usage: node check.mjs FILE...");
  process.exit(2);
}

const require = createRequire(import.meta.url);
await Parser.init();
const grammar = require.resolve("tree-sitter-powershell/tree-sitter-powershell.wasm");
const parser = new Parser();
parser.setLanguage(await Language.load(grammar));

// The error nodes and the tokens the parser had to make up, in text order.
function problems(node, found) {
  if (node.isError || node.isMissing) {
    const { row, column } = node.startPosition;
    const what = node.isMissing ? `missing ${node.type}` : `unexpected ${JSON.stringify(node.text.slice(0, 40))}`;
    found.push(`${row + 1}:${column + 1}: ${what}`);
    if (node.isError) return found;
  }
  if (node.hasError) {
    for (const child of node.children) problems(child, found);
  }
  return found;
}

let failed = false;
for (const file of files) {
  const tree = parser.parse(readFileSync(file, "utf8"));
  const found = problems(tree.rootNode, []);
  if (found.length > 0 || tree.rootNode.hasError) {
    failed = true;
    if (found.length === 0) found.push("1:1: the grammar rejects the text");
    for (const line of found.slice(0, 10)) console.error(`${file}:${line}`);
  }
  tree.delete();
}
process.exit(failed ? 1 : 0);
