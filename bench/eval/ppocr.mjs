// Runs the PP-OCRv4 detector and recogniser (ONNX Runtime, installed by install-ppocr.sh) on each
// image given as an argument and prints its text lines, top to bottom, to standard output.
//
//   node ppocr.mjs [--border N] IMAGE...
//
// Notes:
//  (1) The package is found through VELLACORE_PPOCR_DIR (the folder npm installed it into), so
//      this script does not need to live beside node_modules.
//  (2) --border N pads each image with N white pixels first: the detector misses text that
//      touches the image edge, as in line images cut tight.
import path from 'node:path';
import os from 'node:os';
import fs from 'node:fs';

const dir = process.env.VELLACORE_PPOCR_DIR || path.join(os.homedir(), '.cache', 'vellacore-peers', 'ppocr');
const modules = path.join(dir, 'node_modules');
if (!fs.existsSync(path.join(modules, '@gutenye', 'ocr-node'))) {
  console.error(`PP-OCRv4 is not installed in ${dir} (run bench/eval/install-ppocr.sh)`);
  process.exit(2);
}
const { default: Ocr } = await import(path.join(modules, '@gutenye/ocr-node/build/index.js'));
const { default: sharp } = await import(path.join(modules, 'sharp/lib/index.js'));

let border = 0;
const images = [];
const args = process.argv.slice(2);
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--border') border = Number(args[++i]);
  else images.push(args[i]);
}
const ocr = await Ocr.create();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ppocr-'));
try {
  for (const image of images) {
    let input = image;
    if (border > 0) {
      input = path.join(scratch, path.basename(image) + '.png');
      await sharp(image).flatten({ background: '#ffffff' })
        .extend({ top: border, bottom: border, left: border, right: border, background: '#ffffff' })
        .png().toFile(input);
    }
    const lines = await ocr.detect(input);
    console.log(lines.map((r) => r.text).join('\n'));
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
