// Renders the project's README (Markdown, UTF-8) into the page's folder as
// an HTML page that names its character set, so that any static server
// shows it as written. Usage: node readme_html.mjs README.md OUT.html
import fs from "node:fs";
import { marked } from "marked";

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error("usage: node readme_html.mjs README.md OUT.html");
  process.exit(2);
}
const body = marked.parse(fs.readFileSync(input, "utf8"), { gfm: true, async: false });
const firstHeading = /<h1[^>]*>(.*?)<\/h1>/s.exec(body);
const title = firstHeading ? firstHeading[1].replace(/<[^>]*>/g, "") : "README";
const page = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title>
<style>
body { font-family: system-ui, sans-serif; line-height: 1.5; max-width: 50rem; margin: 1rem auto; padding: 0 1rem; }
pre, code { font-family: ui-monospace, monospace; }
pre { overflow-x: auto; background: #f4f4f4; padding: 0.5rem; }
table { border-collapse: collapse; display: block; overflow-x: auto; }
th, td { border: 1px solid #ccc; padding: 0.2rem 0.4rem; }
img { max-width: 100%; }
</style>
</head>
<body>
<p><a href="./">← SQRP</a></p>
${body}
</body>
</html>
`;
fs.writeFileSync(output, page);
