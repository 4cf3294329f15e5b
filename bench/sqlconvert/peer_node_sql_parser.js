// Times node-sql-parser (MySQL) on statements written one JSON string per
// line. Prints "statements cpu-seconds failures"
// (CPU time: the machine is shared).
const fs = require('fs');
const { Parser } = require('node-sql-parser');

const stmts = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
const parser = new Parser();
let failures = 0;
const start = process.cpuUsage();
for (const s of stmts) {
  try {
    parser.astify(s, { database: 'MySQL' });
  } catch (e) {
    failures += 1;
  }
}
const used = process.cpuUsage(start);
const secs = (used.user + used.system) / 1e6;
console.log(`${stmts.length} ${secs} ${failures}`);
