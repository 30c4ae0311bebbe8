// Reading UPnP descriptions: a device description (the root device's fields, its icons and the services of
// every device inside it, each URL made absolute against where the description came from) and a service
// description (its actions with their arguments, and its state variables).
import { parseXmlDocument, setEntry } from './xml';

export interface DeviceIcon {
	mimetype?: string;
	width?: string;
	height?: string;
	depth?: string;
	url?: string;
}

export interface DeviceService {
	serviceType?: string;
	SCPDURL?: string;
	controlURL?: string;
	eventSubURL?: string;
}

export interface DeviceDescription {
	deviceType?: string;
	friendlyName?: string;
	manufacturer?: string;
	manufacturerURL?: string;
	modelName?: string;
	modelNumber?: string;
	modelDescription?: string;
	UDN?: string;
	icons: DeviceIcon[];
	services: Record<string, DeviceService>;
	/** The URL the description was read from. */
	location?: string;
}

export interface ActionArgument {
	name?: string;
	relatedStateVariable?: string;
}

export interface ServiceAction {
	inputs: ActionArgument[];
	outputs: ActionArgument[];
}

export interface StateVariable {
	dataType: string;
	sendEvents: string | null;
	allowedValues: string[];
	defaultValue?: string;
}

export interface ServiceDescription {
	actions: Record<string, ServiceAction>;
	stateVariables: Record<string, StateVariable>;
}

/** The text of the first element of that tag name anywhere below, unchanged; undefined when none. */
function fieldText(element: Element, tagName: string): string | undefined {
	const found = element.getElementsByTagName(tagName)[0];
	return found ? (found.textContent ?? '') : undefined;
}

/** Only the fields that are present: a missing element leaves its field out. */
function fields<K extends string>(element: Element, names: readonly K[]): Partial<Record<K, string>> {
	const record: Partial<Record<K, string>> = {};
	for (const name of names) {
		const text = fieldText(element, name);
		if (text !== undefined) record[name] = text;
	}
	return record;
}

function resolveUrl(reference: string, base: string): string {
	try {
		return new URL(reference, base).href;
	} catch {
		return reference;
	}
}

const deviceFields = [
	'deviceType',
	'friendlyName',
	'manufacturer',
	'manufacturerURL',
	'modelName',
	'modelNumber',
	'modelDescription',
	'UDN'
] as const;
const iconFields = ['mimetype', 'width', 'height', 'depth', 'url'] as const;
const serviceUrls = ['SCPDURL', 'controlURL', 'eventSubURL'] as const;

export function parseDeviceDescription(text: string, url: string): DeviceDescription {
	const document = parseXmlDocument(text, 'Device description');
	const device = document.getElementsByTagName('device')[0];
	if (!device) throw new Error(`Device description without a device element: ${url}`);
	const base = resolveUrl(url, url);
	const icons = [...device.getElementsByTagName('icon')].map((element) => {
		const icon: DeviceIcon = fields(element, iconFields);
		if (icon.url !== undefined) icon.url = resolveUrl(icon.url, base);
		return icon;
	});
	const services: Record<string, DeviceService> = {};
	for (const element of device.getElementsByTagName('service')) {
		const service: DeviceService = fields(element, ['serviceType', ...serviceUrls]);
		for (const name of serviceUrls) {
			const reference = service[name];
			if (reference !== undefined) service[name] = resolveUrl(reference, base);
		}
		setEntry(services, fieldText(element, 'serviceId') ?? '', service);
	}
	return { ...fields(device, deviceFields), icons, services };
}

function requiredText(element: Element, tagName: string, what: string): string {
	const text = fieldText(element, tagName);
	if (text === undefined) throw new Error(`Service description: ${what} without a ${tagName} element`);
	return text;
}

export function parseServiceDescription(text: string): ServiceDescription {
	const document = parseXmlDocument(text, 'Service description');
	const actions: Record<string, ServiceAction> = {};
	for (const element of document.getElementsByTagName('action')) {
		const action: ServiceAction = { inputs: [], outputs: [] };
		for (const argument of element.getElementsByTagName('argument')) {
			const record: ActionArgument = fields(argument, ['name', 'relatedStateVariable']);
			(fieldText(argument, 'direction') === 'in' ? action.inputs : action.outputs).push(record);
		}
		setEntry(actions, requiredText(element, 'name', 'an action'), action);
	}
	const stateVariables: Record<string, StateVariable> = {};
	for (const element of document.getElementsByTagName('stateVariable')) {
		const variable: StateVariable = {
			dataType: requiredText(element, 'dataType', 'a state variable'),
			sendEvents: element.getAttribute('sendEvents'),
			allowedValues: [...element.getElementsByTagName('allowedValue')].map((value) => value.textContent ?? '')
		};
		const defaultValue = fieldText(element, 'defaultValue');
		if (defaultValue !== undefined) variable.defaultValue = defaultValue;
		setEntry(stateVariables, requiredText(element, 'name', 'a state variable'), variable);
	}
	return { actions, stateVariables };
}
