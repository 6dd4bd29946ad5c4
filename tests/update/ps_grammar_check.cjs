// Parses PowerShell scripts with tree-sitter's PowerShell grammar (its
// WebAssembly form: no PowerShell and no native build here) and prints, per
// script, one JSON object: the nodes the parser could not place (ERROR) or had
// to invent (MISSING), the redirections into files, the names of the commands called,
// the names of the script's own parameters, the catch blocks that do nothing (an error
// hidden), and the method calls given a bare $null (PowerShell passes it to a .NET
// string parameter as "").
// Usage: node --liftoff-only ps_grammar_check.cjs <grammar-dir> <script.ps1>...
// (--liftoff-only: V8 optimising the grammar takes minutes under load.)

'use strict';
const fs = require('fs');
const path = require('path');

async function main() {
  const [grammarDir, ...scripts] = process.argv.slice(2);
  const { Parser, Language } = require(path.join(grammarDir, 'web-tree-sitter', 'tree-sitter.cjs'));
  await Parser.init();
  const language = await Language.load(path.join(grammarDir, 'tree-sitter-powershell.wasm'));
  const parser = new Parser();
  parser.setLanguage(language);
  const results = [];
  for (const script of scripts) {
    const tree = parser.parse(fs.readFileSync(script, 'utf8'));
    const result = {
      script, problems: [], redirections: [], commands: [], parameters: [],
      emptyCatches: [], nullArguments: [],
    };
    const at = (n) => `${n.startPosition.row + 1}:${n.startPosition.column + 1}`;
    const walk = (node, depth) => {
      if (node.isError || node.type === 'ERROR')
        result.problems.push(`ERROR at ${at(node)}: ${node.text.slice(0, 60)}`);
      else if (node.isMissing)
        result.problems.push(`MISSING ${node.type} at ${at(node)}`);
      // Into a file, that is; merging one stream into another writes nothing.
      if (node.type === 'file_redirection_operator')
        result.redirections.push(`${at(node)} ${node.parent.text}`);
      if (node.type === 'command_name')
        result.commands.push(node.text);
      // Comments alone do nothing either.
      if (node.type === 'catch_clause') {
        const block = node.children.find((c) => c.type === 'statement_block');
        if (block && !block.children.some((c) => c.type === 'statement_list'))
          result.emptyCatches.push(at(node));
      }
      if (node.type === 'argument_expression' && node.parent &&
          node.parent.type === 'argument_expression_list' && /^\$null$/i.test(node.text.trim()))
        result.nullArguments.push(`${at(node)} ${node.parent.parent.parent.text.slice(0, 80)}`);
      // The script's own param block stands at the top, outside any function.
      if (node.type === 'script_parameter' && depth <= 4) {
        const variable = node.descendantsOfType('variable')[0];
        if (variable) result.parameters.push(variable.text.replace(/^\$/, ''));
      }
      for (const child of node.children) walk(child, depth + 1);
    };
    walk(tree.rootNode, 0);
    if (tree.rootNode.hasError && result.problems.length === 0)
      result.problems.push('the parser reports an error it did not place');
    results.push(result);
  }
  process.stdout.write(JSON.stringify(results) + '\n');
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(2);
});
