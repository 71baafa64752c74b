// Checks docs/openapi.yaml against the server:
//   node check-openapi.mjs OPENAPI ROUTES [EXAMPLES]
// ROUTES: "METHOD /path" lines as `workorder-server --routes` prints them.
// EXAMPLES: JSON array of {method, route, status, contentType, body} answers
// of a running server: each status must be described for its operation, each
// answer's media type must be one the document gives for that status, and a
// JSON body must validate against its schema. Every described operation must
// have at least one example. An example marked "refusal" was written before
// routing (431, 413); while such answers are not JSON, their media type is
// reported as a note instead of a problem.
// Prints every problem and exits 1 when there is one.
import { readFileSync } from "node:fs";
import { Validator } from "@seriousme/openapi-schema-validator";
import Ajv2020 from "ajv/dist/2020.js";
import YAML from "yaml";

const [openapiPath, routesPath, examplesPath] = process.argv.slice(2);
const problems = [];
const notes = [];

// The parsed document; $refs are followed below, so it is used as written.
const doc = YAML.parse(readFileSync(openapiPath, "utf8"));
const validator = new Validator();
const result = await validator.validate(doc);
if (!result.valid) problems.push(`not a valid OpenAPI document: ${JSON.stringify(result.errors)}`);
if (validator.version !== "3.1") problems.push(`OpenAPI version ${validator.version}, want 3.1`);

// The API is what lives under /api plus the probes and metrics; pages and
// static files are not described.
const isApi = (path) => path.startsWith("/api/") || ["/healthz", "/readyz", "/metrics"].includes(path);
const toOpenApi = (path) => path.replace(/:([A-Za-z_]+)/g, "{$1}");
const methods = ["get", "put", "post", "delete", "patch", "head", "options"];

const registered = new Set(
  readFileSync(routesPath, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => line.split(" "))
    .filter(([, path]) => isApi(path))
    .map(([method, path]) => `${method} ${toOpenApi(path)}`),
);
const described = new Set();
for (const [path, item] of Object.entries(doc.paths ?? {}))
  for (const m of methods) if (item[m]) described.add(`${m.toUpperCase()} ${path}`);
// Preflights are answered for every path by the cross-origin layer, not by a route.
const answeredByLayer = (d) => d.startsWith("OPTIONS ");
for (const r of registered) if (!described.has(r)) problems.push(`registered but not described: ${r}`);
for (const d of described)
  if (!registered.has(d) && !answeredByLayer(d)) problems.push(`described but not registered: ${d}`);

if (examplesPath) {
  const ajv = new Ajv2020({ strict: false, allErrors: true });
  ajv.addSchema({ ...doc, $id: "openapi" }, "openapi");
  const resolve = (node) => {
    while (node && node.$ref) {
      node = node.$ref
        .replace(/^#\//, "")
        .split("/")
        .reduce((n, key) => n[key.replace(/~1/g, "/").replace(/~0/g, "~")], doc);
    }
    return node;
  };
  const examples = JSON.parse(readFileSync(examplesPath, "utf8"));
  const seen = new Set();
  for (const ex of examples) {
    const path = toOpenApi(ex.route);
    const op = doc.paths?.[path]?.[ex.method.toLowerCase()];
    const where = `${ex.method} ${ex.route} ${ex.status}`;
    if (!op) {
      problems.push(`${where}: no such operation`);
      continue;
    }
    const response = resolve(op.responses?.[String(ex.status)]);
    if (!response) {
      problems.push(`${where}: status not described`);
      continue;
    }
    seen.add(`${ex.method} ${path}`);
    const mediaType = (ex.contentType ?? "").split(";")[0].trim();
    const documented = Object.keys(response.content ?? {});
    if (ex.method === "HEAD") {
      if (ex.body !== "") problems.push(`${where}: a body in an answer to HEAD`);
      continue;
    }
    if (ex.body === "" && documented.length === 0) continue;
    if (!documented.includes(mediaType)) {
      const text = `${where}: answered ${mediaType || "without a body"}, described ${documented.join(", ") || "none"}`;
      if (ex.refusal) notes.push(text);
      else problems.push(text);
      continue;
    }
    if (mediaType !== "application/json") continue;
    const validate = ajv.compile({ $ref: `openapi#${refTo(op, ex, path)}` });
    let body;
    try {
      body = JSON.parse(ex.body);
    } catch {
      problems.push(`${where}: body is not JSON: ${ex.body.slice(0, 80)}`);
      continue;
    }
    if (!validate(body)) problems.push(`${where}: ${ajv.errorsText(validate.errors)} in ${ex.body}`);
  }
  for (const d of described) if (!seen.has(d)) problems.push(`no example answer for ${d}`);
}

// The JSON pointer of the schema of an example's answer, through a
// response $ref when there is one.
function refTo(op, ex, path) {
  const status = String(ex.status);
  const raw = op.responses[status];
  const base = raw.$ref
    ? raw.$ref.replace(/^#/, "")
    : `/paths/${path.replace(/~/g, "~0").replace(/\//g, "~1")}/${ex.method.toLowerCase()}/responses/${status}`;
  return `${base}/content/application~1json/schema`;
}

for (const n of notes) console.log(`note: ${n}`);
for (const p of problems) console.log(p);
console.log(problems.length ? `${problems.length} problem(s)` : "openapi: valid, routes match, examples validate");
process.exit(problems.length ? 1 : 0);
