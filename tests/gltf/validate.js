// Runs the Khronos glTF validator on each file given and prints every issue
// it reports, one per line: "FILE: SEVERITY CODE POINTER MESSAGE".
// Usage: node validate.js VALIDATOR_DIR FILE...
// Exit status: 0 when no file has an error, 1 when one has, 2 when the
// validator cannot be loaded or a file cannot be read.
'use strict';

const fs = require('fs');
const path = require('path');

const severities = ['error', 'warning', 'info', 'hint'];

async function main() {
    const [validatorDir, ...files] = process.argv.slice(2);
    let validator;
    try {
        validator = require(path.join(validatorDir, 'node_modules', 'gltf-validator'));
    } catch (error) {
        console.error(`the glTF validator is not installed in ${validatorDir} (bash scripts/setup.sh test): ${error.message}`);
        return 2;
    }
    let errors = 0;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            maxIssues: 0, // every issue
            // The files the tool writes carry their buffer; any other resource is a fault.
            externalResourceFunction: (uri) => Promise.reject(new Error(`external resource ${uri}`)),
        });
        for (const message of report.issues.messages) {
            console.log(`${file}: ${severities[message.severity]} ${message.code} ${message.pointer || ''} ${message.message}`);
        }
        errors += report.issues.numErrors;
    }
    return errors > 0 ? 1 : 0;
}

main().then((status) => process.exit(status), (error) => {
    console.error(error && error.stack ? error.stack : String(error));
    process.exit(2);
});
