// Times node-sql-parser (MySQL) on statements written one JSON string per
// line. Prints "statements seconds failures".
const fs = require('fs');
const { Parser } = require('node-sql-parser');

const stmts = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
const parser = new Parser();
let failures = 0;
const start = process.hrtime.bigint();
for (const s of stmts) {
  try {
    parser.astify(s, { database: 'MySQL' });
  } catch (e) {
    failures += 1;
  }
}
const secs = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`${stmts.length} ${secs} ${failures}`);
