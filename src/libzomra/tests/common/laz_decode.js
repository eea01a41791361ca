// Decodes every point of a LAZ file with the npm package laz-perf, an
// implementation independent of ours, and writes the raw point records.
//
// Usage: node laz_decode.js NODE_DIR IN.laz OUT.bin
// (NODE_DIR holds node_modules/laz-perf.) Prints the point count, record
// length and point format as JSON; exits non-zero on failure.
const path = require('path');
const fs = require('fs');

async function main() {
  const [nodeDir, inFile, outFile] = process.argv.slice(2);
  const { createLazPerf } = require(path.join(nodeDir, 'node_modules', 'laz-perf'));
  const lp = await createLazPerf();
  const data = fs.readFileSync(inFile);
  const filePtr = lp._malloc(data.length);
  lp.HEAPU8.set(data, filePtr);
  const reader = new lp.LASZip();
  reader.open(filePtr, data.length);
  const count = reader.getCount();
  const length = reader.getPointLength();
  const pointPtr = lp._malloc(length);
  const out = Buffer.alloc(count * length);
  for (let i = 0; i < count; ++i) {
    reader.getPoint(pointPtr);
    out.set(lp.HEAPU8.subarray(pointPtr, pointPtr + length), i * length);
  }
  fs.writeFileSync(outFile, out);
  console.log(JSON.stringify({ count, length, format: reader.getPointFormat() }));
}

main().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
